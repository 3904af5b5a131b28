/*
 * Stores keyframed animation. A channel keeps parallel arrays of fixed-size values, times and
 * modes in time order, and evaluates time t by finding the last key at or before t and blending
 * toward the next key. An actor owns three vector channels, a pin channel whose states begin with
 * a command, and an optional array of bone channels holding pose records; a canim owns a growable
 * array of actors. cactor_evaluate and cactor_evaluate_bones write results into caller-supplied
 * vectors and pose records. Each live canim is counted in mebo_items_created.
 */
#include "framework/anim.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "framework/mem.h"

static const double pi = 3.14159265358979323846;

// ---------------------------------------------------------------- channels

canim_channel *mebo_create_anim_channel(int value_size) {
    // value_size is the byte size of one state's value and must be positive.
    if (value_size <= 0) return nullptr;
    canim_channel *c = (canim_channel *)mebo_malloc((int)sizeof(canim_channel));
    if (c) c->value_size = value_size;
    return c;
}

void mebo_destroy_anim_channel(canim_channel *c) {
    if (!c) return;
    mebo_free(c->values);
    mebo_free(c->times);
    mebo_free(c->modes);
    mebo_free(c);
}

// Makes room for exactly `capacity` states; the new ones are zero.
static bool grow_states(canim_channel *c, int capacity) {
    // Fresh arrays are allocated rather than reallocated, so a failure leaves the channel's old
    // arrays and states untouched.
    uint8_t *values = (uint8_t *)mebo_realloc_array(nullptr, capacity, c->value_size);
    int *times = (int *)mebo_realloc_array(nullptr, capacity, sizeof(int));
    int *modes = (int *)mebo_realloc_array(nullptr, capacity, sizeof(int));
    if (!values || !times || !modes) {
        mebo_free(values);
        mebo_free(times);
        mebo_free(modes);
        return false;
    }
    int had = c->max_states;
    memset(values, 0, (size_t)capacity * c->value_size);
    memset(times, 0, (size_t)capacity * sizeof(int));
    memset(modes, 0, (size_t)capacity * sizeof(int));
    // Old states are copied over the start of the zeroed arrays, leaving the new tail at zero.
    if (had > 0) {
        memcpy(values, c->values, (size_t)had * c->value_size);
        memcpy(times, c->times, (size_t)had * sizeof(int));
        memcpy(modes, c->modes, (size_t)had * sizeof(int));
    }
    mebo_free(c->values);
    mebo_free(c->times);
    mebo_free(c->modes);
    c->values = values;
    c->times = times;
    c->modes = modes;
    c->max_states = capacity;
    return true;
}

int canim_channel_set_num_states(canim_channel *c, int n) {
    if (!c || n < 0) return -1;
    // Storage only grows: lowering n keeps the arrays and their capacity.
    if (c->max_states < n && !grow_states(c, n)) return -1;
    c->num_states = n;
    return 0;
}

void canim_channel_clear(canim_channel *c) {
    if (c) c->num_states = 0;
}

static int key_at(const canim_channel *c, int t) {
    int n = c->num_states;
    // An empty channel, a single key and any time before the first key all give key 0.
    if (n <= 1 || t <= c->times[0]) return 0;
    int lo = 0, hi = n - 1;  // the answer lies in lo..hi; times[lo] <= t
    while (lo < hi) {
        // Rounding mid up keeps the loop moving when hi = lo + 1 and times[mid] <= t. With times
        // {0, 10, 20} and t = 15, mid 1 (10 <= 15) sets lo to 1, then mid 2 (20 > 15) sets hi to
        // 1, giving key 1.
        int mid = lo + (hi - lo + 1) / 2;
        if (c->times[mid] <= t)
            lo = mid;
        else
            hi = mid - 1;
    }
    return lo;
}

int canim_channel_index_for_t(canim_channel *c, int t) { return c ? key_at(c, t) : 0; }

int canim_channel_insert_state(canim_channel *c, int t) {
    // Refusing at the largest int keeps n + 1 representable.
    if (!c || c->num_states == 0x7FFFFFFF) return -1;
    int n = c->num_states;
    // The new state goes after every key whose time is at or below t, so a duplicate time lands
    // behind its equals and time order holds. With times {0, 10}, t = 10 inserts at 2 and t = 5
    // inserts at 1.
    int at = n == 0   ? 0
             : n == 1 ? (t >= c->times[0] ? 1 : 0)
             : t < c->times[0]  ? 0
             : t == c->times[0] ? 1
                                : key_at(c, t) + 1;
    if (n >= c->max_states && !grow_states(c, n + 1)) return -1;
    int size = c->value_size;
    memmove(c->values + (size_t)(at + 1) * size, c->values + (size_t)at * size, (size_t)(n - at) * size);
    memmove(c->times + at + 1, c->times + at, (size_t)(n - at) * sizeof(int));
    memmove(c->modes + at + 1, c->modes + at, (size_t)(n - at) * sizeof(int));
    // The new state's value and mode start at zero, and the caller fills in the value.
    memset(c->values + (size_t)at * size, 0, (size_t)size);
    c->times[at] = t;
    c->modes[at] = 0;
    c->num_states = n + 1;
    return at;
}

void canim_channel_delete(canim_channel *c, int position) {
    if (!c || position < 0 || position >= c->num_states) return;
    int after = c->num_states - position - 1;
    int size = c->value_size;
    // Later states shift down one place, keeping time order.
    memmove(c->values + (size_t)position * size, c->values + (size_t)(position + 1) * size, (size_t)after * size);
    memmove(c->times + position, c->times + position + 1, (size_t)after * sizeof(int));
    memmove(c->modes + position, c->modes + position + 1, (size_t)after * sizeof(int));
    c->num_states--;
}

static int32_t state_command(const canim_channel *c, int i) {
    int32_t command;
    // memcpy reads the command from the state's first four bytes without assuming the byte buffer
    // is aligned.
    memcpy(&command, c->values + (size_t)i * c->value_size, sizeof command);
    return command;
}

int canim_channel_index_for_command(canim_channel *c, int t, int command) {
    // Only channels whose values are exactly a canim_pin_state qualify; any other channel gives
    // -1.
    if (!c || c->value_size != (int)sizeof(canim_pin_state) || c->num_states <= 0) return -1;
    int k = key_at(c, t);
    // The search runs from the key at t back to the start, then forward past t. The nearest
    // earlier match therefore wins, and -1 means no state carries the command.
    for (int i = k; i >= 0; i--)
        if (state_command(c, i) == command) return i;
    for (int i = k + 1; i < c->num_states; i++)
        if (state_command(c, i) == command) return i;
    return -1;
}

static const float *value_at(const canim_channel *c, int i) {
    return (const float *)(c->values + (size_t)i * c->value_size);
}

// How far t lies from key k toward key k + 1, or a negative number when the
// value of key k holds: k is the last key, t is before the first key, or the
// two keys share their time.
static double fraction(const canim_channel *c, int k, int t) {
    if (k >= c->num_states - 1 || t < c->times[0] || c->times[k + 1] == c->times[k]) return -1.0;
    // Times widen to long long so the differences cannot overflow int. Keys at 10 and 20 with t =
    // 15 give 0.5.
    return (double)((long long)t - c->times[k]) / (double)((long long)c->times[k + 1] - c->times[k]);
}

static bool vector_channel(const canim_channel *c) {
    return c && c->num_states > 0 && c->value_size >= (int)sizeof(mebo_vector);
}

void canim_channel_evaluate(canim_channel *c, int t, mebo_vector *out) {
    if (!vector_channel(c) || !out) return;
    int k = key_at(c, t);
    const float *a = value_at(c, k);
    double f = fraction(c, k, t);
    if (f < 0.0) {
        *out = {a[0], a[1], a[2]};
        return;
    }
    const float *b = value_at(c, k + 1);
    // A linear blend: at f = 0.25, key k weighs 0.75 and the next key 0.25.
    float g = (float)f, h = 1.0f - g;
    *out = {a[0] * h + b[0] * g, a[1] * h + b[1] * g, a[2] * h + b[2] * g};
}

void canim_channel_evaluate_nonlinear(canim_channel *c, int t, mebo_vector *out) {
    if (!vector_channel(c) || !out) return;
    int k = key_at(c, t);
    const float *a = value_at(c, k);
    *out = {a[0], a[1], a[2]};
    double f = fraction(c, k, t);
    if (f < 0.0) return;
    // A windowed cosine over the four keys around t. Its outer lobes are
    // negative, so the weights are normalised by their plain sum: a channel
    // that holds one value keeps it.
    double sum[3] = {0, 0, 0}, total = 0.0;
    for (int j = 0; j < 4; j++) {
        int key = k - 1 + j;
        // Neighbours past either end are clamped to the first or last key, which repeats that
        // key's value.
        key = key < 0 ? 0 : key >= c->num_states ? c->num_states - 1 : key;
        double d = j - 1 - f;
        // At f = 0 the distances are -1, 0, 1 and 2, and the weights are 0, 1, 0 and 0, so the
        // curve passes through key k itself.
        float w = (float)(0.5 * cos(pi * d / 2) * (2.0 - fabs(d)));
        const float *v = value_at(c, key);
        for (int i = 0; i < 3; i++) sum[i] += (double)w * v[i];
        total += w;
    }
    // A non-positive total keeps key k's value instead of dividing by it.
    if (total <= 0.0) return;
    *out = {(float)(sum[0] / total), (float)(sum[1] / total), (float)(sum[2] / total)};
}

// ---------------------------------------------------------------- actors

static void destroy_bone_channels(cactor *actor) {
    // The null check covers actors whose bone array was never made.
    if (actor->bones)
        for (int i = 0; i < actor->num_bone_channels; i++) mebo_destroy_anim_channel(actor->bones[i]);
    mebo_free(actor->bones);
    actor->bones = nullptr;
    actor->num_bone_channels = 0;
}

static void destroy_actor(cactor *actor) {
    mebo_destroy_anim_channel(actor->scale);
    mebo_destroy_anim_channel(actor->channel2);
    mebo_destroy_anim_channel(actor->channel3);
    mebo_destroy_anim_channel(actor->pin);
    destroy_bone_channels(actor);
    // Nulling the pointers lets the actor be destroyed again without freeing twice, since
    // destroying a null channel does nothing.
    actor->scale = actor->channel2 = actor->channel3 = actor->pin = nullptr;
}

int cactor_set_num_bone_channels(cactor *actor, int n) {
    if (!actor || n < 0) return -1;
    // Existing bone channels are destroyed first, so this replaces them rather than resizing. With
    // n = 0 the actor ends with none.
    destroy_bone_channels(actor);
    if (n == 0) return 0;
    canim_channel **bones = (canim_channel **)mebo_realloc_array(nullptr, n, sizeof(canim_channel *));
    if (!bones) return -1;
    // Zeroing the pointers lets the cleanup below handle a partly filled array, because null
    // entries are skipped by the destroy call.
    memset((void *)bones, 0, (size_t)n * sizeof *bones);
    actor->bones = bones;
    actor->num_bone_channels = n;
    for (int i = 0; i < n; i++) {
        bones[i] = mebo_create_anim_channel((int)sizeof(cpose_record));
        // On failure every bone channel, old and new, is gone and the count is 0.
        if (!bones[i]) {
            destroy_bone_channels(actor);
            return -1;
        }
    }
    return 0;
}

canim *mebo_create_anim() {
    canim *a = (canim *)mebo_malloc((int)sizeof(canim));
    if (a) mebo_items_created++;
    return a;
}

void mebo_clear_anim(canim *a) {
    if (!a) return;
    // Clearing destroys each actor's channels but keeps the actors array allocated for reuse.
    for (int i = a->num_actors - 1; i >= 0; i--) destroy_actor(&a->actors[i]);
    a->num_actors = 0;
}

void mebo_destroy_anim(canim *a) {
    if (!a) return;
    mebo_clear_anim(a);
    mebo_free(a->actors);
    mebo_free(a);
    mebo_items_created--;
}

int canim_new_actor(canim *a) {
    if (!a || a->num_actors == 0x7FFFFFFF) return -1;
    // The array grows by one actor per call. The long long count keeps the size computation from
    // overflowing int.
    cactor *actors = (cactor *)mebo_realloc_array(a->actors, (long long)a->num_actors + 1, sizeof(cactor));
    if (!actors) return -1;
    a->actors = actors;
    int index = a->num_actors;
    cactor *actor = &actors[index];
    memset((void *)actor, 0, sizeof *actor);
    snprintf(actor->name, sizeof actor->name, "actor%d", index);
    actor->word0 = actor->word1 = actor->word2 = actor->word3 = -1;
    actor->scale = mebo_create_anim_channel((int)sizeof(mebo_vector));
    actor->channel2 = mebo_create_anim_channel((int)sizeof(mebo_vector));
    actor->channel3 = mebo_create_anim_channel((int)sizeof(mebo_vector));
    actor->pin = mebo_create_anim_channel((int)sizeof(canim_pin_state));
    // If any channel fails, the ones made are destroyed and num_actors stays put, so the grown
    // slot sits unused until the next call fills it.
    if (!actor->scale || !actor->channel2 || !actor->channel3 || !actor->pin) {
        destroy_actor(actor);
        return -1;
    }
    a->num_actors = index + 1;
    return index;
}

void canim_delete_actor(canim *a, int index) {
    if (!a || index < 0 || index >= a->num_actors) return;
    destroy_actor(&a->actors[index]);
    a->num_actors--;
    // The last actor moves into the gap, so order is not kept: removing index 1 of four actors
    // moves actor 3 to index 1.
    if (index != a->num_actors) a->actors[index] = a->actors[a->num_actors];
}

void cactor_evaluate(cactor *actor, int t, mebo_vector *scale, mebo_vector *second, mebo_vector *third) {
    // A channel with no states writes nothing, so these defaults stand: scale 1, the other two 0.
    if (scale) *scale = {1.0f, 1.0f, 1.0f};
    if (second) *second = {0.0f, 0.0f, 0.0f};
    if (third) *third = {0.0f, 0.0f, 0.0f};
    if (!actor) return;
    canim_channel_evaluate(actor->scale, t, scale);
    canim_channel_evaluate(actor->channel2, t, second);
    canim_channel_evaluate(actor->channel3, t, third);
}

void cactor_evaluate_bones(cactor *actor, int t, cpose_record *pose, int pose_size) {
    int records = pose_size / (int)sizeof(cpose_record);
    if (!actor || !pose || records < 1) return;
    // The last record is kept for the pin, so bones are capped at records - 1. A pose of five
    // records takes at most four bones.
    int bones = actor->num_bone_channels < records - 1 ? actor->num_bone_channels : records - 1;
    for (int i = 0; i < bones && actor->bones; i++) {
        const canim_channel *c = actor->bones[i];
        if (!c || c->num_states <= 0 || c->value_size < (int)sizeof(cpose_record)) continue;
        int k = key_at(c, t);
        const float *a = value_at(c, k);
        // A key in hold mode keeps its value until the next key instead of blending.
        double f = c->modes[k] == CANIM_MODE_HOLD ? -1.0 : fraction(c, k, t);
        // Bone values are four floats blended component by component with no normalisation.
        float v[4] = {a[0], a[1], a[2], a[3]};
        if (f >= 0.0) {
            const float *b = value_at(c, k + 1);
            float g = (float)f, h = 1.0f - g;
            for (int j = 0; j < 4; j++) v[j] = a[j] * h + b[j] * g;
        }
        pose[i].bone = {v[0], v[1], v[2], v[3]};
    }
    // The pin comes from the nearest state carrying CANIM_PIN, searching back from t first. If
    // there is none, the last record is left as it was.
    int s = canim_channel_index_for_command(actor->pin, t, CANIM_PIN);
    if (s < 0) return;
    canim_pin_state state;
    // The stride equals sizeof state because canim_channel_index_for_command accepts only channels
    // whose value_size matches it.
    memcpy(&state, actor->pin->values + (size_t)s * sizeof state, sizeof state);
    pose[records - 1].pin = {state.x, state.y, state.z, state.bone};
}
