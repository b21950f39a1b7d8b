// The menu with the mobile-number sign-in attached, as the app wires it.
#pragma once

#include "account/MobileLogin.h"
#include "support/MenuFixture.h"

namespace vexo::testing {

class MenuHarness : public MenuFixture {
protected:
    void AttachParts(shell::TitleScreen& menu) override { login = &menu.Attach<account::MobileLogin>(); }

    account::MobileLogin* login = nullptr;
};

} // namespace vexo::testing
