#pragma once
// The PC text palette against the terminal's ANSI colour order.

namespace quimbret {

// Returns the ANSI colour index (0..15) of a PC palette colour (0..15). The two orders
// differ by swapping blue with red and cyan with brown; the bright half follows the dark.
constexpr int PcToAnsi(int pc) {
    constexpr int dark[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return (pc & 8) | dark[pc & 7];
}

// Returns the PC palette colour (0..15) of an ANSI colour index (0..15).
constexpr int AnsiToPc(int ansi) {
    constexpr int dark[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return (ansi & 8) | dark[ansi & 7];
}

} // namespace quimbret
