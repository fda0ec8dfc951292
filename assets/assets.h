// The pictures that travel inside the executable (from assets/*.jpg).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace assets {

struct Entry {
    const char* name;
    const unsigned char* begin;
    const unsigned char* end;
};

// The bytes of the embedded file assets/<name>.jpg; empty when there is none.
std::span<const uint8_t> Get(std::string_view name);

}  // namespace assets
