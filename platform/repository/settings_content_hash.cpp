#include "settings_content_hash.h"

#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#if defined(__GLIBC__)
// The C library's header says _Bool, which in C++ only GCC takes.
#if defined(__clang__)
#define _Bool bool
#endif
#include <sys/platform/x86.h>
#if defined(__clang__)
#undef _Bool
#endif
#endif
#endif

#include "settings_store.h"

namespace zel::settings {

// Eight lanes of 64 bits take a stripe of 64 bytes: each lane adds the product of the two halves
// of its word mixed with a key, and its neighbour adds the word itself, so that no word's bits
// are lost even where the product is zero. Each stripe of a block has keys of its own (swapped
// stripes change the sums), and the lanes are scrambled after each block of 16 (a bijection that
// does not commute with the sums: swapped blocks change the result). The multiplications are of
// 32 by 32 bits, which every vector unit of the x86-64 line has; the lanes are independent, so
// the processor takes several stripes at once.

namespace {

using Lanes = std::uint64_t*;
constexpr std::size_t kLanes = ContentHasher::kLanes;
constexpr std::size_t kStripe = ContentHasher::kStripe;
constexpr std::size_t kBlockStripes = ContentHasher::kBlockStripes;
constexpr std::uint64_t kScrambleFactor = 0x9E3779B1u;  // odd: the multiplication is a bijection

// Keys: stripe s of a block mixes lane i with kKeys[s + i]; the scramble uses the last kLanes.
constexpr std::size_t kStripeKeys = kLanes + kBlockStripes - 1;
constexpr std::array<std::uint64_t, kStripeKeys + kLanes> MakeKeys() {
  std::array<std::uint64_t, kStripeKeys + kLanes> keys{};
  std::uint64_t x = 0x2545F4914F6CDD1Dull;
  for (std::uint64_t& key : keys) {
    x += 0x9E3779B97F4A7C15ull;
    std::uint64_t z = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    key = z ^ (z >> 31);
  }
  return keys;
}
alignas(64) constexpr std::array<std::uint64_t, kStripeKeys + kLanes> kKeys = MakeKeys();
constexpr const std::uint64_t* kScrambleKeys = kKeys.data() + kStripeKeys;

void PlainStripes(Lanes lanes, const char* p, std::size_t count, std::size_t& stripe) noexcept {
  for (; count > 0; --count, p += kStripe) {
    for (std::size_t i = 0; i < kLanes; ++i) {
      const std::uint64_t word = detail::Load8(p + 8 * i);
      const std::uint64_t mixed = word ^ kKeys[stripe + i];
      lanes[i ^ 1] += word;
      lanes[i] += (mixed & 0xFFFFFFFFu) * (mixed >> 32);
    }
    if (++stripe < kBlockStripes) continue;
    stripe = 0;
    for (std::size_t i = 0; i < kLanes; ++i) {
      std::uint64_t a = lanes[i];
      a ^= a >> 47;
      a ^= kScrambleKeys[i];
      lanes[i] = a * kScrambleFactor;
    }
  }
}

#if defined(__x86_64__)

// The same steps on 2 lanes a register (SSE2, the line's baseline) and on 4 (AVX2). A lane adds
// the product of the halves of word ^ key, and its neighbour's word (the halves swapped).
[[gnu::always_inline]] inline __m128i Accumulate(__m128i lanes, __m128i word, __m128i key) noexcept {
  const __m128i mixed = _mm_xor_si128(word, key);
  const __m128i product = _mm_mul_epu32(mixed, _mm_shuffle_epi32(mixed, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm_add_epi64(lanes, _mm_add_epi64(product, _mm_shuffle_epi32(word, _MM_SHUFFLE(1, 0, 3, 2))));
}

[[gnu::always_inline]] inline __m128i Scramble(__m128i a, __m128i key) noexcept {
  const __m128i factor = _mm_set1_epi64x(static_cast<long long>(kScrambleFactor));
  a = _mm_xor_si128(_mm_xor_si128(a, _mm_srli_epi64(a, 47)), key);
  const __m128i low = _mm_mul_epu32(a, factor), high = _mm_mul_epu32(_mm_srli_epi64(a, 32), factor);
  return _mm_add_epi64(low, _mm_slli_epi64(high, 32));
}

template <class T>
[[gnu::always_inline]] inline __m128i Load128(const T* p) noexcept {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));  // NOLINT: the intrinsic's type
}

void Sse2Stripes(Lanes lanes, const char* p, std::size_t count, std::size_t& stripe) noexcept {
  __m128i acc[4];
  for (std::size_t r = 0; r < 4; ++r) acc[r] = Load128(lanes + 2 * r);
  for (; count > 0; --count, p += kStripe) {
    for (std::size_t r = 0; r < 4; ++r)
      acc[r] = Accumulate(acc[r], Load128(p + 16 * r), Load128(kKeys.data() + stripe + 2 * r));
    if (++stripe < kBlockStripes) continue;
    stripe = 0;
    for (std::size_t r = 0; r < 4; ++r) acc[r] = Scramble(acc[r], Load128(kScrambleKeys + 2 * r));
  }
  for (std::size_t r = 0; r < 4; ++r) _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes + 2 * r), acc[r]);  // NOLINT
}

[[gnu::always_inline, gnu::target("avx2")]] inline __m256i Accumulate(__m256i lanes, __m256i word,
                                                                      __m256i key) noexcept {
  const __m256i mixed = _mm256_xor_si256(word, key);
  const __m256i product = _mm256_mul_epu32(mixed, _mm256_shuffle_epi32(mixed, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm256_add_epi64(lanes, _mm256_add_epi64(product, _mm256_shuffle_epi32(word, _MM_SHUFFLE(1, 0, 3, 2))));
}

[[gnu::always_inline, gnu::target("avx2")]] inline __m256i Scramble(__m256i a, __m256i key) noexcept {
  const __m256i factor = _mm256_set1_epi64x(static_cast<long long>(kScrambleFactor));
  a = _mm256_xor_si256(_mm256_xor_si256(a, _mm256_srli_epi64(a, 47)), key);
  const __m256i low = _mm256_mul_epu32(a, factor), high = _mm256_mul_epu32(_mm256_srli_epi64(a, 32), factor);
  return _mm256_add_epi64(low, _mm256_slli_epi64(high, 32));
}

template <class T>
[[gnu::always_inline, gnu::target("avx2")]] inline __m256i Load256(const T* p) noexcept {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));  // NOLINT: the intrinsic's type
}

[[gnu::target("avx2")]] void Avx2Stripes(Lanes lanes, const char* p, std::size_t count, std::size_t& stripe) noexcept {
  __m256i acc[2] = {Load256(lanes), Load256(lanes + 4)};
  // Whole blocks with the keys' places known when compiling.
  for (; stripe == 0 && count >= kBlockStripes; count -= kBlockStripes, p += kBlockStripes * kStripe) {
#pragma GCC unroll 16
    for (std::size_t s = 0; s < kBlockStripes; ++s) {
      acc[0] = Accumulate(acc[0], Load256(p + s * kStripe), Load256(kKeys.data() + s));
      acc[1] = Accumulate(acc[1], Load256(p + s * kStripe + 32), Load256(kKeys.data() + s + 4));
    }
    acc[0] = Scramble(acc[0], Load256(kScrambleKeys));
    acc[1] = Scramble(acc[1], Load256(kScrambleKeys + 4));
  }
  for (; count > 0; --count, p += kStripe) {
    acc[0] = Accumulate(acc[0], Load256(p), Load256(kKeys.data() + stripe));
    acc[1] = Accumulate(acc[1], Load256(p + 32), Load256(kKeys.data() + stripe + 4));
    if (++stripe < kBlockStripes) continue;
    stripe = 0;
    acc[0] = Scramble(acc[0], Load256(kScrambleKeys));
    acc[1] = Scramble(acc[1], Load256(kScrambleKeys + 4));
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes), acc[0]);      // NOLINT: the intrinsic's type
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes + 4), acc[1]);  // NOLINT
}

#endif

// A build that checks threads checks each load of a vector register wider than 16 bytes as a
// range, at many times the cost of a word's: there the widest way is the one of 16 bytes.
#if defined(__SANITIZE_THREAD__)
constexpr bool kWideLoadsChecked = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kWideLoadsChecked = true;
#else
constexpr bool kWideLoadsChecked = false;
#endif
#else
constexpr bool kWideLoadsChecked = false;
#endif

ContentHasher::Stripes StripesOf(ContentHasher::Kernel kernel) noexcept {
  using Kernel = ContentHasher::Kernel;
  if (kernel == Kernel::Best && kWideLoadsChecked) kernel = Kernel::Sse2;
#if defined(__x86_64__)
  if ((kernel == Kernel::Avx2 || kernel == Kernel::Best) && ContentHasher::Available(Kernel::Avx2)) return &Avx2Stripes;
  if (kernel != Kernel::Plain) return &Sse2Stripes;
#else
  (void)kernel;
#endif
  return &PlainStripes;
}

}  // namespace

bool ContentHasher::Available(Kernel kernel) noexcept {
#if defined(__x86_64__)
  // SSE2 is the line's baseline. AVX2 as the C library found it at its start: asking the processor
  // (cpuid) costs about 12 us a question on a virtual machine, which a fresh process that opens a
  // small file would pay.
  if (kernel != Kernel::Avx2) return true;
#if defined(__GLIBC__)
  return CPU_FEATURE_ACTIVE(AVX2);
#else
  return false;
#endif
#else
  return kernel == Kernel::Best || kernel == Kernel::Plain;
#endif
}

ContentHasher::ContentHasher(Kernel kernel) noexcept : stripes_(StripesOf(kernel)) {
  for (std::size_t lane = 0; lane < kLanes; ++lane) lanes_[lane] = (lane + 1) * 0x9E3779B97F4A7C15ull;
}

void ContentHasher::Add(std::string_view bytes) noexcept {
  total_ += bytes.size();
  const char* p = bytes.data();
  std::size_t n = bytes.size();
  if (partialSize_ > 0) {
    std::size_t take = std::min(n, kStripe - partialSize_);
    std::memcpy(partial_ + partialSize_, p, take);
    partialSize_ += take;
    p += take;
    n -= take;
    if (partialSize_ < kStripe) return;
    stripes_(lanes_, partial_, 1, stripe_);
    partialSize_ = 0;
  }
  if (n >= kStripe) stripes_(lanes_, p, n / kStripe, stripe_);
  p += n / kStripe * kStripe;
  n %= kStripe;
  if (n > 0) std::memcpy(partial_, p, n);
  partialSize_ = n;
}

std::uint64_t ContentHasher::Finish() const noexcept {
  // The bytes after the last whole stripe, with the count of all of them: "a" and "a\0" differ.
  std::uint64_t h = HashKey(std::string_view(partial_, partialSize_)) ^ (total_ * 0xFF51AFD7ED558CCDull);
  for (std::uint64_t lane : lanes_) h = detail::Mix(h, lane);
  return detail::Mix(h, stripe_);
}

std::uint64_t ContentHash(std::string_view bytes) noexcept {
  ContentHasher hasher;
  hasher.Add(bytes);
  return hasher.Finish();
}

}  // namespace zel::settings
