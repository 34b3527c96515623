// Arrow arrays of any type, made in C the way an outside producer makes
// them, with lengths, offsets, null counts, buffer counts and contents drawn
// from the input, go through the importer as one stream; what it accepts
// must then have a text for every value. Each buffer holds exactly the
// bytes its array's lengths and offsets imply, so the importer reading past
// what it was told is a crash here.
#include <borelith/platform/arrow_import.h>
#include <borelith/platform/arrow_value_text.h>

#include <c_data_maker.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

using borelith::arrow_testing::CArray;
using borelith::arrow_testing::CSchema;

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : p_(data), n_(size) {}
  std::uint8_t byte() {
    if (n_ == 0) return 0;
    --n_;
    return *p_++;
  }
  bool one_in(int k) { return byte() % k == 0; }
  std::string bytes(std::size_t count) {
    std::string out(count, '\0');
    for (char& c : out) c = static_cast<char>(byte());
    return out;
  }

 private:
  const std::uint8_t* p_;
  std::size_t n_;
};

const char* const kLeaves[] = {"n",   "b",   "c",   "C",   "s",    "S",       "i",   "I",   "l",
                               "L",   "e",   "f",   "g",   "z",    "Z",       "vz",  "u",   "U",
                               "vu",  "w:3", "d:5,2", "d:9,1,32", "d:76,3,256", "tdD", "tdm", "tts",
                               "ttm", "ttu", "ttn", "tsu:", "tss:UTC", "tDs", "tiM", "tiD", "tin"};
const char* const kNested[] = {"+l", "+L", "+vl", "+vL", "+w:2", "+s", "+m", "+us:0,1", "+ud:0,1", "+r", "dict"};

CSchema schema(Input& in, int depth) {
  if (in.one_in(64)) return CSchema{in.bytes(1 + in.byte() % 4)};  // whatever the input says
  if (depth >= 3 || !in.one_in(3)) return CSchema{kLeaves[in.byte() % std::size(kLeaves)]};
  const std::string f = kNested[in.byte() % std::size(kNested)];
  if (f == "dict") {
    const char* const index[] = {"c", "i", "L", "u"};
    return CSchema{index[in.byte() % 4], "", 2, {}, {schema(in, depth + 1)}};
  }
  if (f == "+m") return CSchema{f, "", 2, {CSchema{"+s", "e", 0, {CSchema{"u", "k", 0}, schema(in, depth + 1)}}}};
  if (f == "+r") return CSchema{f, "", 2, {CSchema{in.one_in(2) ? "i" : "s", "r", 0}, schema(in, depth + 1)}};
  CSchema s{f, "", 2, {schema(in, depth + 1)}};
  if (f == "+s" || f.starts_with("+u")) s.children.push_back(schema(in, depth + 1));
  return s;
}

std::int64_t width(const std::string& f) {
  if (f == "c" || f == "C") return 1;
  if (f == "s" || f == "S" || f == "e") return 2;
  if (f == "i" || f == "I" || f == "f" || f == "tdD" || f == "tts" || f == "ttm" || f == "tiM") return 4;
  if (f == "tin") return 16;
  // Widths a format states itself, as the input may write any of them: the
  // buffers must be as long as the importer will take them to be.
  const auto number_after = [&](std::size_t at) {
    std::int64_t n = 0;
    for (; at < f.size() && f[at] >= '0' && f[at] <= '9' && n < 100000; ++at) n = n * 10 + (f[at] - '0');
    return n;
  };
  if (f.starts_with("w:")) return number_after(2);
  if (f.starts_with("d:")) {
    const std::size_t bits = f.find(',', f.find(',') + 1);
    return bits == std::string::npos ? 16 : number_after(bits + 1) / 8;
  }
  return 8;
}

// Offsets [0, end] mostly ascending, as bytes of `size`-byte integers; the
// last one in `last`.
std::string offsets(Input& in, std::int64_t end, int size, std::int64_t& last) {
  std::string out;
  std::int64_t o = in.byte() % 3;
  for (std::int64_t k = 0; k <= end; ++k) {
    if (k > 0) o += in.one_in(16) ? -2 : in.byte() % 4;
    if (size == 4) {
      const auto v = static_cast<std::int32_t>(o);
      out.append(reinterpret_cast<const char*>(&v), 4);
    } else {
      out.append(reinterpret_cast<const char*>(&o), 8);
    }
  }
  last = o < 0 ? 0 : o;
  return out;
}

CArray array(Input& in, const CSchema& s, std::int64_t length);

// Child type k of `s`; a format drawn from the input may name a nested type
// without giving it its child types.
const CSchema& kid(const CSchema& s, std::size_t k) {
  static const CSchema kNone{"l"};
  return k < s.children.size() ? s.children[k] : kNone;
}

// A child array long enough for `need` values, give or take one.
CArray child(Input& in, const CSchema& s, std::int64_t need) {
  return array(in, s, need + (in.one_in(8) ? -1 : in.byte() % 2));
}

CArray array(Input& in, const CSchema& s, std::int64_t length) {
  CArray a;
  a.length = in.one_in(64) ? -1 : length;
  a.offset = in.one_in(64) ? -1 : in.byte() % 3;
  const std::int64_t end = a.length < 0 || a.offset < 0 ? 0 : a.offset + a.length;
  const int nulls = in.byte() % 4;
  a.null_count = nulls == 0 ? 0 : nulls == 1 ? -1 : in.byte() % (a.length + 2);
  const std::string f = s.format;
  const auto validity = [&] {
    a.buffers.push_back(in.one_in(16) ? std::nullopt : std::optional(in.bytes(static_cast<std::size_t>((end + 7) / 8))));
  };
  const auto rows = [&](std::int64_t bytes) { a.buffers.push_back(in.bytes(static_cast<std::size_t>(bytes))); };
  std::int64_t last = 0;
  if (!s.dictionary.empty()) {
    validity();
    rows(end * width(f));
    a.dictionary.push_back(array(in, s.dictionary[0], in.byte() % 8));
  } else if (f == "n" || f == "+r") {
    if (f == "+r") {
      std::string ends;
      const int w = kid(s, 0).format == "i" ? 4 : 2;
      const std::int64_t runs = 1 + in.byte() % 4;
      std::int64_t e = 0;
      for (std::int64_t r = 0; r < runs; ++r) {
        e += in.one_in(16) ? 0 : 1 + in.byte() % (end + 1);
        ends.append(reinterpret_cast<const char*>(&e), static_cast<std::size_t>(w));  // little-endian
      }
      a.children.push_back(CArray{runs, 0, 0, {std::nullopt, ends}});
      a.children.push_back(child(in, kid(s, 1), runs));
    }
  } else if (f == "b") {
    validity();
    rows((end + 7) / 8);
  } else if (f == "u" || f == "U" || f == "z" || f == "Z") {
    validity();
    const int size = (f == "u" || f == "z") ? 4 : 8;
    a.buffers.push_back(offsets(in, end, size, last));
    rows(last);
  } else if (f == "vu" || f == "vz") {
    validity();
    const std::int64_t data = in.byte() % 3;
    std::string views = in.bytes(static_cast<std::size_t>(end * 16));
    for (std::int64_t k = 0; k < end; ++k) {  // small lengths, buffers and offsets
      char* v = views.data() + k * 16;
      v[0] = static_cast<char>(in.byte() % 24);
      v[1] = v[2] = v[3] = 0;
      if (v[0] > 12) {
        std::memset(v + 8, 0, 8);
        v[8] = static_cast<char>(in.byte() % (data + 1));
        v[12] = static_cast<char>(in.byte() % 16);
      }
    }
    a.buffers.push_back(views);
    std::string sizes;
    for (std::int64_t k = 0; k < data; ++k) {
      const std::int64_t n = in.byte() % 40;
      rows(n);
      sizes.append(reinterpret_cast<const char*>(&n), 8);
    }
    a.buffers.push_back(sizes);
  } else if (f == "+l" || f == "+L" || f == "+m") {
    validity();
    a.buffers.push_back(offsets(in, end, f == "+L" ? 8 : 4, last));
    a.children.push_back(child(in, kid(s, 0), last));
  } else if (f == "+vl" || f == "+vL") {
    validity();
    const int size = f == "+vL" ? 8 : 4;
    rows(end * size);
    rows(end * size);
    a.children.push_back(child(in, kid(s, 0), in.byte() % 8));
  } else if (f == "+w:2") {
    validity();
    a.children.push_back(child(in, kid(s, 0), end * 2));
  } else if (f == "+s") {
    validity();
    for (const CSchema& c : s.children) a.children.push_back(child(in, c, end));
  } else if (f.starts_with("+u")) {
    std::string codes = in.bytes(static_cast<std::size_t>(end));
    for (char& c : codes) c = static_cast<char>(in.one_in(16) ? 5 : c & 1);
    a.buffers.push_back(codes);
    if (f[2] == 'd') {
      std::string at;
      for (std::int64_t k = 0; k < end; ++k) {
        const std::int32_t v = in.byte() % 4;
        at.append(reinterpret_cast<const char*>(&v), 4);
      }
      a.buffers.push_back(at);
    }
    for (const CSchema& c : s.children) a.children.push_back(child(in, c, f[2] == 'd' ? in.byte() % 4 : end));
  } else {
    validity();
    rows(end * width(f));
  }
  // Now and then a buffer too many or too few: refused before any is read.
  // (Views have as many buffers as they say, each sized by the last one.)
  if (f == "vu" || f == "vz") return a;
  if (in.one_in(32)) a.buffers.push_back(std::string());
  if (in.one_in(32) && !a.buffers.empty()) a.buffers.pop_back();
  return a;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace borelith::arrow;
  Input in(data, size);
  CSchema column = schema(in, 0);
  column.name = "c";
  const std::int64_t rows = in.byte() % 16;
  borelith::arrow_testing::CStream stream{CSchema{"+s", "", 0, {column}}};
  const int batches = 1 + in.byte() % 2;
  for (int b = 0; b < batches; ++b) {
    const std::int64_t offset = in.byte() % 2;
    stream.batches.push_back(CArray{rows, 0, offset, {std::nullopt}, {array(in, column, rows + offset)}});
  }
  {
    ArrowArrayStream s;
    borelith::arrow_testing::make_c_stream(std::move(stream), &s);
    auto table = import_stream(&s);
    if (s.release != nullptr) __builtin_trap();
    if (table) {
      for (const RecordBatch& batch : (*table)->batches()) {
        ValueText text(batch.columns()[0]);
        std::string out;
        for (std::int64_t i = 0; i < batch.num_rows(); ++i)
          if (!text.is_null(i)) (void)text.append(out, i);
      }
    }
  }
  if (borelith::arrow_testing::live_c_structures() != 0) __builtin_trap();  // every release ran
  return 0;
}
