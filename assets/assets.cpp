/*
 * Walks a table that ends at an entry with a null name, comparing names exactly.
 */
#include "assets/assets.h"

namespace assets {

extern const Entry kEntries[];

std::span<const uint8_t> Get(std::string_view name) {
    for (const Entry* e = kEntries; e->name; ++e)
        if (name == e->name) return {e->begin, static_cast<size_t>(e->end - e->begin)};
    return {};
}

}  // namespace assets
