// SPDX-License-Identifier: MIT
// The library against the committed test vectors and long-stream digests.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "moire/keystream.h"
#include "vectors.h"

namespace {

// Parses each data line into a case, replays it through the C entry point, and compares the output
// bytes and the returned double with the recorded ones. Both tests share this path and differ in
// the data file and the number of cases they demand. Doubles travel as hexadecimal bit patterns,
// so no decimal rounding can blur a comparison.
std::vector<vectors::Case> load(const char *path) {
  std::ifstream in(path);
  EXPECT_TRUE(in) << "cannot open " << path;
  std::vector<vectors::Case> cases;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    vectors::Case c{};
    std::string phase, angle, result;
    // The hexadecimal fields are read as text because the conversions below parse them in base 16:
    // 3fe0000000000000 becomes the bits of 0.5.
    fields >> c.length >> phase >> angle >> c.stream >> result;
    EXPECT_TRUE(fields && !c.stream.empty()) << "bad line: " << line;
    c.phase_word = static_cast<uint32_t>(std::stoul(phase, nullptr, 16));
    c.angle_bits = std::stoull(angle, nullptr, 16);
    c.result_bits = std::stoull(result, nullptr, 16);
    cases.push_back(c);
  }
  return cases;
}

void expect_cases_match(const std::vector<vectors::Case> &cases) {
  for (const vectors::Case &c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.length << " " << std::hex << c.phase_word << " " << c.angle_bits);
    // A negative length must give an empty buffer: cast straight to size_t, -1 would request an
    // enormous one.
    std::vector<uint8_t> bytes(c.length > 0 ? static_cast<size_t>(c.length) : 0);
    const double result =
        moire_keystream_c(bytes.data(), c.length, c.phase_word, vectors::double_of(c.angle_bits));
    EXPECT_EQ(vectors::stream_field(bytes), c.stream);
    EXPECT_TRUE(vectors::result_matches(c.length, result, c.result_bits))
        << std::hexfloat << result;
  }
}

TEST(Vectors, LibraryMatchesCommittedVectors) {
  const std::vector<vectors::Case> cases = load(MOIRE_VECTORS_FILE);
  // Without a minimum, a file with no cases would pass, since the comparison loop would never run.
  ASSERT_GE(cases.size(), 30u);
  expect_cases_match(cases);
}

TEST(Vectors, LibraryMatchesLongStreamDigests) {
  const std::vector<vectors::Case> cases = load(MOIRE_LONG_STREAMS_FILE);
  ASSERT_EQ(cases.size(), 8u);
  expect_cases_match(cases);
}

}  // namespace
