// The value-or-error result type.
#include "engine/Result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace vexo::engine {
namespace {

Result<std::string> Named(bool ok) {
    // Both returns convert implicitly: Fail gives an error and the literal becomes the string
    // value.
    if (!ok) {
        return Fail("no name");
    }
    return "vexo"; // converts to std::string
}

// The virtual destructor lets a Derived be deleted through a Base pointer and makes the
// dynamic_cast in the test possible.
struct Base {
    virtual ~Base() = default;
};
struct Derived : Base {};

Result<std::unique_ptr<Base>> Make() {
    // The pointer to Derived converts to one to Base on its way into the result.
    return std::make_unique<Derived>();
}

Result<void> Check(int value) {
    if (value < 0) {
        return Fail("negative");
    }
    return Ok();
}

TEST(Result, CarriesAValueOrAnError) {
    const auto good = Named(true);
    ASSERT_TRUE(good);
    EXPECT_EQ(*good, "vexo");
    EXPECT_EQ(good->size(), 4u);
    EXPECT_TRUE(good.ErrorMessage().empty());

    const auto bad = Named(false);
    EXPECT_FALSE(bad);
    EXPECT_EQ(bad.ErrorMessage(), "no name");
    EXPECT_EQ(bad.ValueOr("fallback"), "fallback");

    auto made = Make();
    ASSERT_TRUE(made);
    // A unique_ptr cannot be copied, so the result is moved from to hand over ownership; made is
    // not read afterwards.
    std::unique_ptr<Base> owned = std::move(made).Value();
    EXPECT_NE(dynamic_cast<Derived*>(owned.get()), nullptr);

    EXPECT_TRUE(Check(1));
    EXPECT_EQ(Check(-1).ErrorMessage(), "negative");
}

} // namespace
} // namespace vexo::engine
