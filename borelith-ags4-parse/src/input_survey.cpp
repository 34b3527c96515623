// The survey of the input before its records are cut (see InputSurvey): one
// pass that counts line feeds, commas and '","' joints, per stretch between
// lines that open a group, and sees whether every byte is ASCII. The pass
// looks at sixteen bytes at a time, or thirty-two where the CPU has AVX2.
#include <borelith/platform/cpu_features.h>

#include "records_internal.h"

#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if BORELITH_AVX2_AVAILABLE
#include <immintrin.h>
#endif

namespace borelith {
namespace {

// The counts so far and the stretches closed, with the rules every form of
// the pass shares.
class SurveyCounts {
 public:
  explicit SurveyCounts(std::string_view input) : input_(input) { survey_.stretches.push_back({}); }

  // Whether the line starting at `at` opens a group.
  bool opens_group(std::size_t at) const { return input_.substr(at).starts_with("\"GROUP\""); }

  // A line opening a group starts at `at`, with the given counts before it.
  // Until it is closed by the next one, a stretch holds the counts before
  // its start.
  void new_stretch(std::size_t at, std::size_t commas_before, std::size_t joints_before,
                   std::size_t line_feeds_before) {
    InputSurvey::Stretch& last = survey_.stretches.back();
    last.commas = commas_before - last.commas;
    last.joints = joints_before - last.joints;
    last.line_feeds = line_feeds_before - last.line_feeds;
    survey_.stretches.push_back({at, commas_before, joints_before, line_feeds_before});
  }

  // The bytes from `from` to the end, one at a time.
  InputSurvey finish(std::size_t from) && {
    const auto* p = reinterpret_cast<const unsigned char*>(input_.data());
    const std::size_t n = input_.size();
    survey_.ascii = ascii;
    for (std::size_t i = from; i < n; ++i) {
      if (p[i] >= 0x80) survey_.ascii = false;
      if (p[i] == '\n') {
        ++line_feeds;
        if (opens_group(i + 1)) new_stretch(i + 1, commas, joints, line_feeds);
      } else if (p[i] == ',') {
        ++commas;
      } else if (p[i] == '"' && i + 2 < n && p[i + 1] == ',' && p[i + 2] == '"') {
        ++joints;
      }
    }
    new_stretch(n, commas, joints, line_feeds);
    survey_.stretches.pop_back();
    survey_.line_feeds = line_feeds;
    return std::move(survey_);
  }

  // A joint '","' is counted at its first quote.
  std::size_t commas = 0, joints = 0, line_feeds = 0;  // before the position scanned
  bool ascii = true;

 private:
  std::string_view input_;
  InputSurvey survey_;
};

#if defined(__SSE2__)
// Sixteen bytes at a time, while two more follow for the joints. Each match
// subtracts -1 from its byte lane; the lanes are summed before any of them
// can wrap, and whenever a stretch needs the exact counts. Returns where it
// stopped.
std::size_t survey_sse2(const unsigned char* p, std::size_t n, SurveyCounts& counts) {
  const __m128i lf = _mm_set1_epi8('\n'), comma = _mm_set1_epi8(','), quote = _mm_set1_epi8('"'),
                letter_g = _mm_set1_epi8('G');
  __m128i lf_lanes = _mm_setzero_si128(), comma_lanes = _mm_setzero_si128(), joint_lanes = _mm_setzero_si128();
  __m128i high = _mm_setzero_si128();
  int pending = 0;
  auto flush = [&] {
    auto sum = [](__m128i lanes) {
      const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
      return static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
             static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
    };
    counts.line_feeds += sum(lf_lanes);
    counts.commas += sum(comma_lanes);
    counts.joints += sum(joint_lanes);
    lf_lanes = comma_lanes = joint_lanes = _mm_setzero_si128();
    pending = 0;
  };
  std::size_t i = 0;
  for (; i + 18 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 1));
    const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 2));
    const __m128i is_lf = _mm_cmpeq_epi8(v, lf), is_comma = _mm_cmpeq_epi8(v, comma);
    const __m128i is_joint =
        _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v1, comma)), _mm_cmpeq_epi8(v2, quote));
    // Only a line feed followed by '"G' may open a group: the rest of the
    // text is looked at only there.
    const __m128i before_group =
        _mm_and_si128(_mm_and_si128(is_lf, _mm_cmpeq_epi8(v1, quote)), _mm_cmpeq_epi8(v2, letter_g));
    for (unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(before_group)); bits != 0; bits &= bits - 1) {
      const int bit = std::countr_zero(bits);
      if (!counts.opens_group(i + static_cast<std::size_t>(bit) + 1)) continue;
      flush();  // the counts before this block
      const unsigned below = (1u << bit) - 1;
      const auto lf_bits = static_cast<unsigned>(_mm_movemask_epi8(is_lf));
      const auto comma_bits = static_cast<unsigned>(_mm_movemask_epi8(is_comma));
      const auto joint_bits = static_cast<unsigned>(_mm_movemask_epi8(is_joint));
      counts.new_stretch(i + static_cast<std::size_t>(bit) + 1,
                         counts.commas + static_cast<std::size_t>(std::popcount(comma_bits & below)),
                         counts.joints + static_cast<std::size_t>(std::popcount(joint_bits & below)),
                         counts.line_feeds + static_cast<std::size_t>(std::popcount(lf_bits & below)) + 1);
    }
    lf_lanes = _mm_sub_epi8(lf_lanes, is_lf);
    comma_lanes = _mm_sub_epi8(comma_lanes, is_comma);
    joint_lanes = _mm_sub_epi8(joint_lanes, is_joint);
    high = _mm_or_si128(high, v);
    if (++pending == 255) flush();
  }
  flush();
  counts.ascii = _mm_movemask_epi8(high) == 0;
  return i;
}
#endif

#if BORELITH_AVX2_AVAILABLE
// Thirty-two bytes at a time, while two more follow for the joints; the
// counts are the bits of each mask. Returns where it stopped.
BORELITH_TARGET_AVX2 std::size_t survey_avx2(const unsigned char* p, std::size_t n, SurveyCounts& counts) {
  const __m256i lf = _mm256_set1_epi8('\n'), comma = _mm256_set1_epi8(','), quote = _mm256_set1_epi8('"'),
                letter_g = _mm256_set1_epi8('G');
  __m256i high = _mm256_setzero_si256();
  std::size_t commas = counts.commas, joints = counts.joints, line_feeds = counts.line_feeds;
  std::size_t i = 0;
  for (; i + 34 <= n; i += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
    const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 1));
    const __m256i v2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 2));
    const __m256i is_lf = _mm256_cmpeq_epi8(v, lf);
    const __m256i quote1 = _mm256_cmpeq_epi8(v1, quote);
    const auto lf_bits = static_cast<std::uint32_t>(_mm256_movemask_epi8(is_lf));
    const auto comma_bits = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, comma)));
    const auto joint_bits = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_and_si256(
        _mm256_and_si256(_mm256_cmpeq_epi8(v, quote), _mm256_cmpeq_epi8(v1, comma)), _mm256_cmpeq_epi8(v2, quote))));
    // Only a line feed followed by '"G' may open a group.
    auto candidates = static_cast<std::uint32_t>(_mm256_movemask_epi8(
        _mm256_and_si256(_mm256_and_si256(is_lf, quote1), _mm256_cmpeq_epi8(v2, letter_g))));
    for (; candidates != 0; candidates &= candidates - 1) {
      const int bit = std::countr_zero(candidates);
      if (!counts.opens_group(i + static_cast<std::size_t>(bit) + 1)) continue;
      const std::uint32_t below = (std::uint32_t{1} << bit) - 1;
      counts.new_stretch(i + static_cast<std::size_t>(bit) + 1,
                         commas + static_cast<std::size_t>(std::popcount(comma_bits & below)),
                         joints + static_cast<std::size_t>(std::popcount(joint_bits & below)),
                         line_feeds + static_cast<std::size_t>(std::popcount(lf_bits & below)) + 1);
    }
    line_feeds += static_cast<std::size_t>(std::popcount(lf_bits));
    commas += static_cast<std::size_t>(std::popcount(comma_bits));
    joints += static_cast<std::size_t>(std::popcount(joint_bits));
    high = _mm256_or_si256(high, v);
  }
  counts.commas = commas;
  counts.joints = joints;
  counts.line_feeds = line_feeds;
  counts.ascii = _mm256_movemask_epi8(high) == 0;
  return i;
}
#endif

}  // namespace

InputSurvey detail::survey_input_in(std::string_view input, SurveyForm form) {
  const auto* p = reinterpret_cast<const unsigned char*>(input.data());
  SurveyCounts counts(input);
  std::size_t scanned = 0;
  switch (form) {
    case SurveyForm::Wide:
#if BORELITH_AVX2_AVAILABLE
      scanned = survey_avx2(p, input.size(), counts);
      break;
#endif
    case SurveyForm::Narrow:
#if defined(__SSE2__)
      scanned = survey_sse2(p, input.size(), counts);
#endif
      break;
    case SurveyForm::Bytes:
      break;
  }
  return std::move(counts).finish(scanned);
}

InputSurvey survey_input(std::string_view input) {
  return detail::survey_input_in(input, cpu_has_avx2() ? detail::SurveyForm::Wide : detail::SurveyForm::Narrow);
}

}  // namespace borelith
