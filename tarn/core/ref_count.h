// Intrusive reference counting for records that are shared within one thread (pool chunks): the
// count lives in the record and is a plain integer, so copying a pointer costs no atomic step.
#pragma once

#include <cstdint>
#include <utility>

namespace Tarn {

class RefCount {
  public:
    RefCount(const RefCount&) = delete;
    RefCount& operator=(const RefCount&) = delete;

    void addRef() const { ++mCount; }
    void decRef() const {
        if (--mCount == 0) {
            delete this;
        }
    }

  protected:
    RefCount() = default;
    virtual ~RefCount() = default;

  private:
    mutable int32_t mCount = 0;
};

template <typename T>
class SharedPtr {
  public:
    SharedPtr() = default;
    SharedPtr(T* object) : mObject(object) {  // NOLINT: adopts like a shared pointer
        if (mObject != nullptr) mObject->addRef();
    }
    SharedPtr(const SharedPtr& other) : SharedPtr(other.mObject) {}
    SharedPtr(SharedPtr&& other) noexcept : mObject(std::exchange(other.mObject, nullptr)) {}
    ~SharedPtr() {
        if (mObject != nullptr) mObject->decRef();
    }
    SharedPtr& operator=(SharedPtr other) noexcept {
        std::swap(mObject, other.mObject);
        return *this;
    }

    T* get() const { return mObject; }
    T* operator->() const { return mObject; }
    T& operator*() const { return *mObject; }
    explicit operator bool() const { return mObject != nullptr; }
    bool operator==(const SharedPtr& other) const { return mObject == other.mObject; }
    bool operator!=(const SharedPtr& other) const { return mObject != other.mObject; }

  private:
    T* mObject = nullptr;
};

}  // namespace Tarn
