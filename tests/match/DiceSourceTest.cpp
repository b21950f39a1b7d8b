// The seeded dice of a match.
#include "match/DiceSource.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace vexo::match {
namespace {

// Builds a new source on every call, so the result depends on nothing but the seed and the count.
std::vector<int> Faces(std::uint64_t seed, int count) {
    DiceSource dice(seed);
    std::vector<int> faces;
    for (int i = 0; i < count; ++i) {
        faces.push_back(dice.Next());
    }
    return faces;
}

TEST(DiceSourceTest, SameSeedSameFaces) {
    EXPECT_EQ(Faces(42, 1000), Faces(42, 1000));
    DiceSource dice(42);
    (void)dice.Next();
    // One face has already been drawn, so seeding again must rewind the sequence: the next face
    // equals the first face of a new source.
    dice.Seed(42);
    EXPECT_EQ(dice.Next(), Faces(42, 1)[0]);
}

TEST(DiceSourceTest, NeighbouringSeedsDiffer) {
    EXPECT_NE(Faces(1, 64), Faces(2, 64));
    // Seed 0 is covered too: it must not fall together with seed 1.
    EXPECT_NE(Faces(0, 64), Faces(1, 64));
}

TEST(DiceSourceTest, FacesAreFair) {
    // 600,000 faces: each face's count within 1% of 100,000 (about 3.5 standard
    // deviations), and the chi-square statistic for 5 degrees of freedom below 25.
    std::array<int, 7> counts{};
    DiceSource dice(7);
    const int draws = 600000;
    for (int i = 0; i < draws; ++i) {
        const int face = dice.Next();
        // ASSERT, not EXPECT: the face is used as an index just below, so a bad one has to end the
        // test first.
        ASSERT_GE(face, 1);
        ASSERT_LE(face, 6);
        ++counts[face];
    }
    double chi = 0;
    for (int face = 1; face <= 6; ++face) {
        EXPECT_NEAR(counts[face], draws / 6, draws / 600) << face;
        const double diff = counts[face] - draws / 6.0;
        chi += diff * diff / (draws / 6.0);
    }
    EXPECT_LT(chi, 25.0);
}

TEST(DiceSourceTest, SuccessiveFacesAreIndependent) {
    // Pairs of successive faces: each of the 36 pairs near 1/36.
    std::array<std::array<int, 7>, 7> pairs{};
    DiceSource dice(11);
    // Drawn before the loop so that the first pass already has a pair; 360,000 pairs take 360,001
    // faces.
    int previous = dice.Next();
    const int draws = 360000;
    for (int i = 0; i < draws; ++i) {
        const int face = dice.Next();
        ++pairs[previous][face];
        previous = face;
    }
    for (int a = 1; a <= 6; ++a) {
        for (int b = 1; b <= 6; ++b) {
            // 360000 / 36 is 10,000 per pair, and the allowance of 600 is about six standard
            // deviations.
            EXPECT_NEAR(pairs[a][b], draws / 36, 600) << a << "," << b;
        }
    }
}

TEST(DiceSourceTest, BelowStaysInRange) {
    DiceSource dice(3);
    // Bound 1 allows only 0, while the last two reach into the top bit of 64-bit arithmetic.
    for (std::uint64_t bound : {1ULL, 2ULL, 6ULL, 7ULL, (1ULL << 63) + 1, ~0ULL}) {
        for (int i = 0; i < 200; ++i) {
            ASSERT_LT(dice.Below(bound), bound) << bound;
        }
    }
}

} // namespace
} // namespace vexo::match
