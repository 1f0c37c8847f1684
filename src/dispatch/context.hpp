// What the command layer hands a handler besides the page's arguments.
#pragma once

#include "shell/app_handle.hpp"
#include "store/app_state.hpp"

namespace dispatch {

using store::AppState;
using shell::AppHandle;

struct Context {
    const AppState* state = nullptr;
    AppHandle* app = nullptr;
};

}  // namespace dispatch
