// An empty ICU data package, linked into the portable wheel in place of ICU's 31 MB data library.
//
// The module needs only what ICU's common library compiles in: root-locale case mapping and the
// character properties (White_Space, Alphabetic, numeric types). ICU still references its data
// entry point, so this provides one: a valid package header whose table of contents is empty.
// A lookup that would need data fails cleanly with U_MISSING_RESOURCE_ERROR instead of reading
// anything.
#include <unicode/udata.h>
#include <unicode/utypes.h>

#include <cstdint>

namespace {

struct EmptyDataPackage {
    std::uint16_t header_size;  // bytes before the table of contents' count
    std::uint8_t magic1;
    std::uint8_t magic2;
    UDataInfo info;
    char padding[8];
    std::uint32_t entry_count;
    std::uint32_t reserved;
    std::uint32_t entries[4];  // count says there are none; one entry's room, as ICU's own stub
};

}  // namespace

extern "C" const EmptyDataPackage U_ICUDATA_ENTRY_POINT = {
    32,
    0xda,
    0x27,
    {
        sizeof(UDataInfo),
        0,
        U_IS_BIG_ENDIAN,
        U_CHARSET_FAMILY,
        U_SIZEOF_UCHAR,
        0,
        {0x54, 0x6f, 0x43, 0x50},  // "ToCP": a package's table of contents
        {1, 0, 0, 0},
        {0, 0, 0, 0},
    },
    {},
    0,
    0,
    {},
};
