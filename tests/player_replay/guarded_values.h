// 16-bit values in a block that ends where an unreadable page begins, so that a read past the last
// value faults in the plain test run (spare capacity in a std::vector would hide it).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX  // std::min and std::max stay usable beside it
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

class GuardedValues {
 public:
  // count values, zero; then the values of `from` at the front.
  explicit GuardedValues(size_t count, const std::vector<int16_t>& from = {}) : count_(count) {
    const size_t bytes = count * sizeof(int16_t);
#if defined(_WIN32)
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    page_ = info.dwPageSize;
#else
    page_ = (size_t)sysconf(_SC_PAGESIZE);
#endif
    const size_t dataBytes = (bytes + page_ - 1) / page_ * page_;
    mapped_ = dataBytes + page_;
#if defined(_WIN32)
    base_ = static_cast<char*>(VirtualAlloc(nullptr, mapped_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    DWORD old;
    if (base_ == nullptr || !VirtualProtect(base_ + dataBytes, page_, PAGE_NOACCESS, &old)) std::abort();
#else
    void* p = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED || mprotect(static_cast<char*>(p) + dataBytes, page_, PROT_NONE) != 0) std::abort();
    base_ = static_cast<char*>(p);
#endif
    values_ = reinterpret_cast<int16_t*>(base_ + dataBytes - bytes);
    // An empty source has no data pointer to copy from (memcpy from null is undefined even for 0 bytes).
    if (!from.empty()) std::memcpy(values_, from.data(), (from.size() < count ? from.size() : count) * sizeof(int16_t));
  }
  GuardedValues(GuardedValues&& other) noexcept
      : base_(other.base_), mapped_(other.mapped_), page_(other.page_), values_(other.values_), count_(other.count_) {
    other.base_ = nullptr;
  }
  GuardedValues(const GuardedValues&) = delete;
  GuardedValues& operator=(const GuardedValues&) = delete;
  GuardedValues& operator=(GuardedValues&&) = delete;
  ~GuardedValues() {
    if (base_ == nullptr) return;
#if defined(_WIN32)
    VirtualFree(base_, 0, MEM_RELEASE);
#else
    munmap(base_, mapped_);
#endif
  }

  int16_t* data() { return values_; }
  size_t size() const { return count_; }
  int16_t& operator[](size_t i) { return values_[i]; }

 private:
  char* base_ = nullptr;
  size_t mapped_ = 0;
  size_t page_ = 0;
  int16_t* values_ = nullptr;
  size_t count_ = 0;
};
