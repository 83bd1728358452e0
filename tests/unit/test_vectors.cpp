// SPDX-License-Identifier: MIT
// The library against the committed test vectors and long-stream digests.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "moire/keystream.h"
#include "vectors.h"

namespace {

// A file that fails to open records a failure and yields an empty list, since the ASSERT macros
// can't be used in a function that returns a value.
std::vector<moire_vector> load(const char *path) {
  std::ifstream in(path);
  EXPECT_TRUE(in) << "cannot open " << path;
  std::vector<moire_vector> cases;
  std::string line;
  while (std::getline(in, line)) {
    moire_vector c{};
    const int parsed = moire_vector_parse(line.c_str(), &c);
    EXPECT_GE(parsed, 0) << "bad line: " << line;
    // Only 1 adds a case: a 0 is passed over without failing, a negative value has already failed
    // above.
    if (parsed == 1) cases.push_back(c);
  }
  return cases;
}

void expect_cases_match(const std::vector<moire_vector> &cases) {
  for (const moire_vector &c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.length << " " << std::hex << c.phase_word << " " << c.angle_bits);
    // A length of -1 cast straight to size_t would ask for a huge buffer, so 0 or less gets an
    // empty one.
    std::vector<uint8_t> bytes(c.length > 0 ? static_cast<size_t>(c.length) : 0);
    const double result = moire_keystream_c(bytes.data(), c.length, c.phase_word,
                                            moire_vector_double_of(c.angle_bits));
    char field[MOIRE_VECTOR_FIELD_SIZE];
    moire_vector_stream_field(bytes.data(), c.length, field);
    EXPECT_STREQ(field, c.stream);
    EXPECT_TRUE(moire_vector_result_matches(c.length, result, c.result_bits))
        << std::hexfloat << result;
  }
}

TEST(Vectors, LibraryMatchesCommittedVectors) {
  const std::vector<moire_vector> cases = load(MOIRE_VECTORS_FILE);
  // Without a minimum, an empty list would pass, as the loop would compare nothing.
  ASSERT_GE(cases.size(), 30u);
  expect_cases_match(cases);
}

TEST(Vectors, LibraryMatchesLongStreamDigests) {
  const std::vector<moire_vector> cases = load(MOIRE_LONG_STREAMS_FILE);
  // Exact, so adding or removing a long stream means changing this count too.
  ASSERT_EQ(cases.size(), 8u);
  expect_cases_match(cases);
}

}  // namespace
