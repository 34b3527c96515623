// What the CPU offers beyond the baseline the engine is built for (x86-64,
// whose vector baseline is SSE2), for the few loops over whole inputs that
// take a wider form where it is there. The answer is worked out once.
#pragma once

namespace borelith {

// AVX2 with the bit instructions every CPU that has it also has (BMI1,
// BMI2, POPCNT), and an operating system that keeps the wide registers.
inline bool cpu_has_avx2() {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
           __builtin_cpu_supports("popcnt");
  }();
  return has;
#else
  return false;
#endif
}

}  // namespace borelith

// Marks a function compiled for the AVX2 form; call it only where
// cpu_has_avx2().
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define BORELITH_AVX2_AVAILABLE 1
#define BORELITH_TARGET_AVX2 __attribute__((target("avx2,bmi,bmi2,popcnt")))
#else
#define BORELITH_AVX2_AVAILABLE 0
#define BORELITH_TARGET_AVX2
#endif
