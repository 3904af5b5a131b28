#pragma once
// A word that the main thread writes and the audio thread reads (or the
// other way round). Every read and every write is one relaxed atomic access,
// so neither thread ever sees a torn value, and records holding such words
// stay copyable and zero-initialisable like records of plain words.
#include <atomic>

template <typename T>
struct shared_word {
    std::atomic<T> word;

    constexpr shared_word(T v = T()) : word(v) {}
    shared_word(const shared_word &other) : word(other.load()) {}
    shared_word &operator=(const shared_word &other) {
        store(other.load());
        return *this;
    }
    shared_word &operator=(T v) {
        store(v);
        return *this;
    }
    operator T() const { return load(); }
    T operator->() const { return load(); }

    T load() const { return word.load(std::memory_order_relaxed); }
    void store(T v) { word.store(v, std::memory_order_relaxed); }

    // Stores v only while the word still holds expected; true when it did.
    bool replace(T expected, T v) { return word.compare_exchange_strong(expected, v, std::memory_order_acq_rel); }

    // Read-modify-write steps are single atomic operations (integers).
    T operator++() { return word.fetch_add(1, std::memory_order_relaxed) + 1; }
    T operator++(int) { return word.fetch_add(1, std::memory_order_relaxed); }
    T operator--() { return word.fetch_sub(1, std::memory_order_relaxed) - 1; }
    T operator--(int) { return word.fetch_sub(1, std::memory_order_relaxed); }
    shared_word &operator+=(T v) {
        word.fetch_add(v, std::memory_order_relaxed);
        return *this;
    }
    shared_word &operator-=(T v) {
        word.fetch_sub(v, std::memory_order_relaxed);
        return *this;
    }
    shared_word &operator|=(T v) {
        word.fetch_or(v, std::memory_order_relaxed);
        return *this;
    }
    shared_word &operator&=(T v) {
        word.fetch_and(v, std::memory_order_relaxed);
        return *this;
    }
};

using shared_int = shared_word<int>;
static_assert(sizeof(shared_int) == sizeof(int), "a shared int is one int");
