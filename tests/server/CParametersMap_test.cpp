/*
 * Feeds raw byte blocks to the map's reader, compares the entries it stores, and then checks what
 * the getters return and what the formatter writes. Most reader checks go through Parse, with Z
 * and Doubles building the blocks. String entries are covered by a table, while arrays and blobs
 * have tests of their own because raw bytes, NULs included, sit between the text. Lengths count
 * the final NUL in both directions: FormatString reports it, and a bare value that reaches the end
 * of the block without one is not stored.
 */
#include "CParametersMap.h"
#include "ByteOrder.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <string>

namespace {

using Strings = std::map<std::string, std::string>;

// Copies into an ordered map, so a comparison and its failure message do not depend on the order
// in which StringParams iterates.
Strings StringsOf(const CParametersMap& m) { return Strings(m.StringParams().begin(), m.StringParams().end()); }

// Parses exactly `bytes` from a heap buffer of exactly that size, so that
// AddressSanitizer catches any read at or past `length`.
bool Parse(CParametersMap& m, const std::string& bytes) {
  // An empty block still gets one byte of storage while the length passed on stays 0. It therefore
  // exercises zero length with a real pointer, which succeeds, unlike null text, which fails.
  std::unique_ptr<char[]> exact(new char[bytes.size() ? bytes.size() : 1]);
  std::memcpy(exact.get(), bytes.data(), bytes.size());
  return m.CreateFromString(exact.get(), static_cast<long long>(bytes.size()));
}

// Takes a C string, so the text ends at the first NUL in the literal. Blocks with a NUL or raw
// doubles inside must be built from std::string with an explicit length.
std::string Z(const char* text) { return std::string(text) + '\0'; }  // text plus its NUL

std::string Doubles(std::initializer_list<double> values) {
  std::string out;
  for (double v : values) {
    unsigned char b[8];
    kelvane::storeLE(b, v);
    out.append(reinterpret_cast<char*>(b), 8);
  }
  return out;
}

// One reader case. The strings are compared even when the expected result is false, because a
// failed parse can leave earlier entries behind.
struct ReaderCase {
  const char* what;
  std::string bytes;
  bool result;
  Strings strings;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ReaderCase. Without it a failure would print the raw bytes of the struct.
void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.what; }

class ReaderTable : public ::testing::TestWithParam<ReaderCase> {};

// Compares string entries only. A row with a blob or an array shows whether the block was
// accepted, not what was stored for that part.
TEST_P(ReaderTable, ParsesAsExpected) {
  const ReaderCase& c = GetParam();
  CParametersMap m;
  EXPECT_EQ(Parse(m, c.bytes), c.result) << c.what;
  EXPECT_EQ(StringsOf(m), c.strings) << c.what;
}

// Worth noting: "a=5" without its NUL returns true but stores nothing, while the same text with
// the NUL stores 5. A quoted value cut off by the NUL is stored as well. Sizes are weighed against
// the bytes present: x[4] needs 32 bytes and gets 16, and the three sizes of 100000 ask for 10^15
// values where the block holds one. Entries read before a fault remain.
INSTANTIATE_TEST_SUITE_P(
    Blocks, ReaderTable,
    ::testing::Values(
        ReaderCase{"name lower-cased", Z("Name = 5"), true, {{"name", "5"}}},
        ReaderCase{"signed bare value keeps its sign", Z("x = -1"), true, {{"x", "-1"}}},
        ReaderCase{"plus sign kept", Z("x = +3"), true, {{"x", "+3"}}},
        ReaderCase{"leading point kept", Z("x = .5"), true, {{"x", ".5"}}},
        ReaderCase{"quoted", Z("x = '-1'"), true, {{"x", "-1"}}},
        ReaderCase{"exponent", Z("x = 2.5e3"), true, {{"x", "2.5e3"}}},
        ReaderCase{"two entries", Z("a = 1 b = 'two words'"), true, {{"a", "1"}, {"b", "two words"}}},
        ReaderCase{"no NUL inside the length", std::string("a=5"), true, {}},
        ReaderCase{"NUL inside the length", Z("a=5"), true, {{"a", "5"}}},
        ReaderCase{"NUL after '='", Z("a ="), false, {}},
        ReaderCase{"NUL right after a name", Z("abc"), false, {}},
        ReaderCase{"unterminated quote", Z("a = 'abc"), true, {{"a", "abc"}}},
        ReaderCase{"later entry replaces earlier", Z("a = 1\nA = 2"), true, {{"a", "2"}}},
        ReaderCase{"words between name and '='", Z("a b = 5"), true, {{"a", "5"}}},
        ReaderCase{"digits before a name are skipped", Z("12 x=3"), true, {{"x", "3"}}},
        ReaderCase{"empty block", std::string(), true, {}},
        ReaderCase{"only NUL", std::string(1, '\0'), true, {}},
        ReaderCase{"NUL inside brackets", Z("x[2,"), false, {}},
        ReaderCase{"empty sizes", Z("x[] = ''"), false, {}},
        ReaderCase{"a zero size", Z("x[0,3] = ''"), false, {}},
        ReaderCase{"a missing size", Z("x[3,] = ''"), false, {}},
        ReaderCase{"entries before a fault stay", Z("a = 1 b[0] = ''"), false, {{"a", "1"}}},
        ReaderCase{"huge sizes for small data", std::string("x[100000,100000,100000] = '") + Doubles({1}) + "'" + '\0',
                   false, {}},
        ReaderCase{"size above INT_MAX", Z("x[99999999999999999999] = 'a'"), false, {}},
        ReaderCase{"array data runs past the end", std::string("x[4] = '") + Doubles({1, 2}), false, {}},
        ReaderCase{"blob runs past the end", std::string("b : 50 abc"), false, {}},
        ReaderCase{"blob whose first byte is NUL", std::string("b : 2 ") + std::string(2, '\0'), false, {}},
        ReaderCase{"NUL right after the blob digits", Z("b : 5"), false, {}},
        ReaderCase{"blob, then a string", std::string("b : 3 xyz c = 4") + '\0', true, {{"c", "4"}}},
        ReaderCase{"blob length without digits", Z("b : "), true, {}}),
    [](const ::testing::TestParamInfo<ReaderCase>& info) {
      // GoogleTest accepts only letters, digits and underscores here, and names must be unique.
      // Since "NUL after '='" turns into "NUL_after____", two descriptions that differ only in
      // punctuation would collide.
      std::string n = info.param.what;
      for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

TEST(CParametersMap, NullTextLeavesTheMapUntouched) {
  CParametersMap m;
  m.SetString("keep", "1");
  // The length is deliberately not 0, so the null pointer alone causes the failure. The entry set
  // beforehand shows that nothing is cleared first.
  EXPECT_FALSE(m.CreateFromString(nullptr, 10));
  EXPECT_EQ(StringsOf(m), (Strings{{"keep", "1"}}));
}

TEST(CParametersMap, ArrayNamesKeepTheirCase) {
  CParametersMap m;
  ASSERT_TRUE(Parse(m, std::string("Pts[2] = '") + Doubles({1.5, -2}) + "'\n" + '\0'));
  // The reader lower-cases the names of strings and blobs but not of arrays, so an array must be
  // asked for in exactly the spelling of the block.
  EXPECT_EQ(m.GetArray("pts"), nullptr);
  CDoubleArray* a = m.GetArray("Pts");
  ASSERT_NE(a, nullptr);
  // CheckSizes takes the number of dimensions first and then the extents: one dimension of 2 here.
  // Asserting it guards the reads of fValues below.
  ASSERT_TRUE(a->CheckSizes(1, 2));
  EXPECT_EQ(a->fValues[0], 1.5);
  EXPECT_EQ(a->fValues[1], -2.0);
}

TEST(CParametersMap, ArrayEndingExactlyAtTheBlockEnd) {
  // No closing quote and no NUL: the end of the block counts as NUL.
  CParametersMap m;
  // The block is 16 bytes, 8 of header and 8 of data. A missing terminator is accepted, whereas a
  // missing data byte is not, as the table's x[4] case shows.
  EXPECT_TRUE(Parse(m, std::string("x[1] = '") + Doubles({7})));
  ASSERT_NE(m.GetArray("x"), nullptr);
  EXPECT_EQ(m.GetArray("x")->fValues[0], 7.0);
}

TEST(CParametersMap, FourthSizeIsIgnored) {
  CParametersMap m;
  // The first three sizes give 1*2*1 = 2 values, which is what the block carries. Had the 9
  // counted, 18 values would be needed and the parse would fail.
  ASSERT_TRUE(Parse(m, std::string("x[1,2,1,9] = '") + Doubles({1, 2}) + "'" + '\0'));
  ASSERT_NE(m.GetArray("x"), nullptr);
  EXPECT_TRUE(m.GetArray("x")->CheckSizes(3, 1, 2, 1));
}

TEST(CParametersMap, BlobIsStoredAndFormatted) {
  CParametersMap m;
  // The literal holds a NUL, so its 12 bytes are given explicitly; constructing from the bare
  // literal would stop after the 'a'.
  ASSERT_TRUE(Parse(m, std::string("Blob : 3 a\0c", 12) + '\0'));
  const auto* blob = m.GetBinary("blob");
  ASSERT_NE(blob, nullptr);
  EXPECT_EQ(std::string(blob->begin(), blob->end()), std::string("a\0c", 3));
  int length = 0;
  auto text = m.FormatString(&length);
  // The name comes back in lower case, and the final NUL follows the blob's last byte directly,
  // with no line break as after a string or an array.
  EXPECT_EQ(std::string(text.get(), length), std::string("blob : 3 a\0c", 12) + '\0');
}

// Bit-identical array round trips in one to three dimensions, NaN and -0.0 included.
TEST(CParametersMap, ArraysRoundTripBitExactly) {
  const double special[] = {0.0, -0.0, std::numeric_limits<double>::quiet_NaN(),
                            std::numeric_limits<double>::infinity(), -1e-308, 4.9e-324, 1.0 / 3.0};
  // Each row is the number of dimensions followed by three extents, giving 7, 6 and 8 items.
  const int shapes[][4] = {{1, 7, 1, 1}, {2, 2, 3, 1}, {3, 2, 2, 2}};
  for (const auto& s : shapes) {
    CParametersMap out;
    auto a = std::make_unique<CDoubleArray>();
    ASSERT_TRUE(a->Create(s[0], s[1], s[2], s[3]));
    // Cycles through the seven special values and scales each further pass. Only the 8-item shape
    // wraps: its item 7 is special[0] * 2.
    for (int i = 0; i < a->nTotalItems; ++i) a->fValues[i] = special[i % 7] * (i / 7 + 1);
    // Taken before the move, since the map owns the array afterwards and `a` can no longer be
    // read.
    const CDoubleArray copy = *a;
    out.SetArray("a", std::move(a));
    out.SetInt("n", 3);
    int length = 0;
    auto text = out.FormatString(&length);
    CParametersMap in;
    ASSERT_TRUE(Parse(in, std::string(text.get(), length)));
    const CDoubleArray* back = in.GetArray("a");
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->CheckSizes(s[0], s[1], s[2], s[3]));
    ASSERT_EQ(back->nTotalItems, copy.nTotalItems);
    // Compares bytes because == would fail on NaN and would accept 0.0 in place of -0.0.
    EXPECT_EQ(0, std::memcmp(back->fValues, copy.fValues, sizeof(double) * copy.nTotalItems));
    EXPECT_EQ(in.GetInt("n", 0), 3);
  }
}

TEST(CParametersMap, FormatStringExactBytes) {
  CParametersMap m;
  // Starts at 99 so the test can tell that an empty map writes 0 to the length as well as
  // returning null.
  int length = 99;
  EXPECT_EQ(m.FormatString(&length), nullptr);
  EXPECT_EQ(length, 0);

  m.SetString("n", "2");
  auto text = m.FormatString(&length);
  // Six characters of "n = 2\n" plus the NUL.
  EXPECT_EQ(length, 7);
  EXPECT_EQ(std::string(text.get(), length), std::string("n = 2\n") + '\0');

  // A space or a tab in the value brings quotes, and an empty value is written bare. Searching for
  // each line keeps the test independent of the order of entries.
  CParametersMap q;
  q.SetString("b", "two words");
  q.SetString("e", "");
  q.SetString("t", "tab\there");
  text = q.FormatString(&length);
  const std::string s(text.get(), length);
  EXPECT_NE(s.find("b = 'two words'\n"), std::string::npos);
  EXPECT_NE(s.find("e = \n"), std::string::npos);
  EXPECT_NE(s.find("t = 'tab\there'\n"), std::string::npos);
  EXPECT_EQ(s.back(), '\0');

  CParametersMap a;
  auto arr = std::make_unique<CDoubleArray>();
  ASSERT_TRUE(arr->Create(2, 2, 1));
  arr->fValues[0] = 1.0;
  arr->fValues[1] = -2.0;
  a.SetArray("Xy", std::move(arr));
  text = a.FormatString(&length);
  EXPECT_EQ(std::string(text.get(), length), "Xy[2,1] = '" + Doubles({1.0, -2.0}) + "'\n" + '\0');
}

// One stored text and what each getter makes of it. Where a getter is expected to fail, its value
// field is not used.
struct GetterCase {
  const char* value;
  bool intOk;
  int intValue;
  bool floatOk;
  double floatValue;
};

// Halves round upwards, as floor(v + 0.5) would: 2.5 gives 3 and -2.5 gives -2. A number outside
// the int range fails as an int but still reads as a double. Leading blanks are accepted, while
// trailing text as in "3x" rejects the whole value.
TEST(CParametersMap, GetterTable) {
  const GetterCase cases[] = {
      {"5", true, 5, true, 5.0},
      {"2.5", true, 3, true, 2.5},
      {"-2.5", true, -2, true, -2.5},
      {"3x", false, 0, false, 0},
      {"1e3", true, 1000, true, 1000.0},
      {"  7", true, 7, true, 7.0},
      {"+4", true, 4, true, 4.0},
      {"", false, 0, false, 0},
      {"2147483647", true, 2147483647, true, 2147483647.0},
      {"2147483648", false, 0, true, 2147483648.0},
      {"-2147483649", false, 0, true, -2147483649.0},
      {"1e300", false, 0, true, 1e300},
      {"inf", false, 0, true, std::numeric_limits<double>::infinity()},
      {"nan", false, 0, false, 0},  // checked separately: NaN never equals itself
      {"0x10", false, 0, false, 0},
  };
  for (const auto& c : cases) {
    CParametersMap m;
    m.SetString("v", c.value);
    // -77 is a marker: a failed call must leave the caller's variable alone. The -5 below is the
    // default handed to the other overload.
    int i = -77;
    EXPECT_EQ(m.GetInt("v", &i), c.intOk) << c.value;
    EXPECT_EQ(i, c.intOk ? c.intValue : -77) << c.value;
    EXPECT_EQ(m.GetInt("v", -5), c.intOk ? c.intValue : -5) << c.value;
    double d = -77;
    const bool fOk = m.GetFloat("v", &d);
    if (std::string(c.value) == "nan") {
      EXPECT_TRUE(fOk);
      EXPECT_TRUE(std::isnan(d));
    } else {
      EXPECT_EQ(fOk, c.floatOk) << c.value;
      if (c.floatOk) EXPECT_EQ(d, c.floatValue) << c.value;
      else EXPECT_EQ(d, -77) << c.value;
    }
  }
  CParametersMap m;
  m.SetString("name", "5");
  int i = 0;
  // Lookup is case-sensitive. As the reader lower-cases string names, callers must ask for "name"
  // even when the block said "Name".
  EXPECT_FALSE(m.GetInt("Name", &i));
  EXPECT_EQ(m.GetFloat("absent", 1.5), 1.5);
}

// SetFloat keeps six significant digits, as %g does, so it loses precision: 1234567 becomes
// 1.23457e+06, which reads back as 1234570.
TEST(CParametersMap, SettersWriteDAndG) {
  CParametersMap m;
  m.SetFloat("a", 0.1);
  m.SetFloat("b", 1234567);
  m.SetFloat("c", 1e-7);
  m.SetFloat("d", -0.0);
  m.SetInt("e", -42);
  std::string s;
  m.GetString("a", &s); EXPECT_EQ(s, "0.1");
  m.GetString("b", &s); EXPECT_EQ(s, "1.23457e+06");
  m.GetString("c", &s); EXPECT_EQ(s, "1e-07");
  m.GetString("d", &s); EXPECT_EQ(s, "-0");
  m.GetString("e", &s); EXPECT_EQ(s, "-42");
}

TEST(CParametersMap, NumbersIgnoreTheProcessLocale) {
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  // Copied at once, because a later setlocale call may overwrite the string it returned.
  const std::string saved = previous ? previous : "C";
  if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "fr_FR.UTF-8"))
    GTEST_SKIP() << "no locale with a decimal comma installed";
  CParametersMap m;
  m.SetFloat("x", 2.5);
  std::string s;
  m.GetString("x", &s);
  EXPECT_EQ(s, "2.5");
  EXPECT_EQ(m.GetFloat("x", 0.0), 2.5);
  // Puts the process-wide locale back for the tests that follow. The checks above are EXPECT, not
  // ASSERT, so a failure still reaches this line. The skip path needs no restore, as a failed
  // setlocale changes nothing.
  std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(CParametersMap, AppendStringJoinsWithComma) {
  CParametersMap m;
  // Appending to an absent name creates the entry without a leading separator.
  m.AppendString("error", "A");
  m.AppendString("error", "B");
  std::string s;
  ASSERT_TRUE(m.GetString("error", &s));
  EXPECT_EQ(s, "A, B");
}

TEST(CParametersMap, WireBytesSurviveUnchanged) {
  // Bytes above 127 and control characters inside quotes are kept as they are.
  const std::string value = "\xC3\xA9t\xE9\x01\x7F";
  CParametersMap m;
  ASSERT_TRUE(Parse(m, "v = '" + value + "'" + '\0'));
  std::string s;
  ASSERT_TRUE(m.GetString("v", &s));
  EXPECT_EQ(s, value);
  int length = 0;
  auto text = m.FormatString(&length);
  // None of these bytes brings quotes on output, not even the control character \x01, although a
  // tab does.
  EXPECT_EQ(std::string(text.get(), length), "v = " + value + "\n" + '\0');
}

}  // namespace
