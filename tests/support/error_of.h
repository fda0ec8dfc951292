// The run-time error number that a call raises, 0 when it raises none.
#pragma once

#include "forms/runtime.h"

template <class Call>
int ErrorOf(Call&& call) {
    try {
        call();
    } catch (const forms::RuntimeError& e) {
        return e.number();
    }
    return 0;
}
