# Sourced: home_folders_in DIR makes DIR the home and puts the per-user
# folders of the libraries in it. Set, not left to default: a library whose
# variable is unset may look the home up in the password database (the
# graphics driver's shader cache does), past HOME.
home_folders_in() {
    export HOME="$1"
    export XDG_CONFIG_HOME="$1/.config" XDG_CACHE_HOME="$1/.cache"
    export XDG_DATA_HOME="$1/.local/share" XDG_STATE_HOME="$1/.local/state"
}
