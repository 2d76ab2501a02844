#pragma once

#include <sys/mman.h>

#if defined(__SANITIZE_ADDRESS__)  // GCC's mark of an AddressSanitizer build
#define ENGINE_SCHEMA_ASAN 1
#elif defined(__has_feature)  // Clang's
#if __has_feature(address_sanitizer)
#define ENGINE_SCHEMA_ASAN 1
#endif
#endif
#ifdef ENGINE_SCHEMA_ASAN
#include <sanitizer/asan_interface.h>
#endif

#include <cstddef>
#include <new>
#include <type_traits>

namespace io {

// A growable array of trivially copyable elements that lives in an anonymous mapping of its own:
// the buffer of an input that is read rather than mapped. It is one because:
// - growing moves page-table entries (mremap) instead of copying, so the old and the new copy are
//   never resident at the same time and the peak memory stays close to the final size;
// - large mappings are advised for transparent huge pages, which cuts the page faults of filling
//   a gigabyte of fresh memory by a factor of 512;
// - pages past what was written are never touched, so spare capacity costs address space only.
// Elements past size() hold zero until first written, and in AddressSanitizer builds touching them
// is reported like any overflow. Failing to map throws std::bad_alloc.
template <class T>
class PageArray {
  static_assert(std::is_trivially_copyable_v<T>, "elements are moved as raw pages");
  static_assert(4096 % sizeof(T) == 0, "a whole number of elements fills each page");

 public:
  PageArray() = default;
  PageArray(const PageArray&) = delete;
  PageArray& operator=(const PageArray&) = delete;
  ~PageArray() { release(); }

  [[nodiscard]] T* data() noexcept { return data_; }
  [[nodiscard]] const T* data() const noexcept { return data_; }
  [[nodiscard]] std::size_t size() const noexcept { return size_; }
  [[nodiscard]] std::size_t capacity() const noexcept { return capacity_; }

  // Makes room for at least `count` elements; may move the elements to another address.
  void reserve(std::size_t count) {
    if (count <= capacity_) return;
    if (count > kMaxBytes / sizeof(T)) throw std::bad_alloc();
    std::size_t wanted = count;
    if (capacity_ > 0 && capacity_ <= kMaxBytes / sizeof(T) / 2 && wanted < capacity_ * 2) wanted = capacity_ * 2;
    const std::size_t bytes = roundUpBytes(wanted * sizeof(T));
    unpoison(0, capacity_);  // the pages may move: leave no marks at the old address
    void* mapped = data_ == nullptr ? ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                                    : ::mremap(data_, mappedBytes(), bytes, MREMAP_MAYMOVE);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    // Advice only: where huge pages are off or unavailable the mapping still works with small ones.
    if (bytes >= kHugePage) ::madvise(mapped, bytes, MADV_HUGEPAGE);
    data_ = static_cast<T*>(mapped);
    capacity_ = bytes / sizeof(T);
    poison(size_, capacity_);
  }

  // Sets the size; new elements keep whatever the pages hold (zero where never written).
  void resize(std::size_t count) {
    reserve(count);
    if (count > size_) unpoison(size_, count);
    if (count < size_) poison(count, size_);
    size_ = count;
  }

 private:
  // Small arrays are rounded to whole pages; large ones to whole huge pages, so that the kernel can
  // back all of them with huge pages. 2 MiB is the huge-page size of x86-64 and of arm64 with 4 KiB
  // pages; elsewhere it is merely a rounding step.
  static constexpr std::size_t kPage = 4096;
  static constexpr std::size_t kHugePage = std::size_t{2} << 20;
  static constexpr std::size_t kMaxBytes = std::size_t{1} << 46;  // far beyond any memory, below overflow

  static std::size_t roundUpBytes(std::size_t bytes) noexcept {
    const std::size_t step = bytes >= kHugePage ? kHugePage : kPage;
    return (bytes + step - 1) / step * step;
  }
  [[nodiscard]] std::size_t mappedBytes() const noexcept { return capacity_ * sizeof(T); }

  // Marks elements [from, to) as out of bounds, or back in, for AddressSanitizer.
  void poison([[maybe_unused]] std::size_t from, [[maybe_unused]] std::size_t to) noexcept {
#ifdef ENGINE_SCHEMA_ASAN
    ASAN_POISON_MEMORY_REGION(data_ + from, (to - from) * sizeof(T));
#endif
  }
  void unpoison([[maybe_unused]] std::size_t from, [[maybe_unused]] std::size_t to) noexcept {
#ifdef ENGINE_SCHEMA_ASAN
    ASAN_UNPOISON_MEMORY_REGION(data_ + from, (to - from) * sizeof(T));
#endif
  }

  void release() noexcept {
#ifdef ENGINE_SCHEMA_ASAN
    if (data_ != nullptr) ASAN_UNPOISON_MEMORY_REGION(data_, mappedBytes());
#endif
    if (data_ != nullptr) ::munmap(data_, mappedBytes());
    data_ = nullptr;
    size_ = capacity_ = 0;
  }

  T* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace io
