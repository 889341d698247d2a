// GCriticalSection: the lock interface; GSysCriticalSection: a re-entrant lock with try-lock.
#pragma once

#include <mutex>

class GCriticalSection {
public:
    virtual ~GCriticalSection() = default;
    virtual void Enter() = 0;
    virtual bool TryEnter() = 0;
    virtual void Leave() = 0;
};

class GSysCriticalSection : public GCriticalSection {
public:
    GSysCriticalSection() = default;
    GSysCriticalSection(const GSysCriticalSection&) = delete;
    GSysCriticalSection& operator=(const GSysCriticalSection&) = delete;

    void Enter() override { mutex_.lock(); }
    bool TryEnter() override { return mutex_.try_lock(); }
    void Leave() override { mutex_.unlock(); }

private:
    std::recursive_mutex mutex_;
};

// Holds a GCriticalSection for one scope; leaves it however the scope ends.
class GLock {
public:
    explicit GLock(GCriticalSection& section) : section_(section) { section_.Enter(); }
    ~GLock() { section_.Leave(); }
    GLock(const GLock&) = delete;
    GLock& operator=(const GLock&) = delete;

private:
    GCriticalSection& section_;
};
