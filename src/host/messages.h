// The text of messages shown on a terminal, and the nearest known name for a
// name that is not known.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace sis::host {

// Bytes as a message may show them: valid UTF-8 as it is, and as \xHH every
// byte below 0x20, 0x7F, every byte that is not part of valid UTF-8, and the
// bytes of the C1 controls and of the invisible format characters (the byte
// order mark, zero-width spaces and joiners, direction marks and overrides,
// the line and paragraph separators). So nothing a script or a command line
// holds can move the terminal's cursor, retitle or clear it, cut the message
// short or hide in it. The result is printable and MessageText leaves it as it
// is.
std::string MessageText(std::string_view bytes);

// The name among `names` that `name` most likely meant: the first that equals
// it ignoring case, else the one the fewest edits away ignoring case (a
// character inserted, deleted or replaced, or two neighbours swapped) when
// that is few enough for a slip: 1 for names up to 4 characters, 2 up to 8,
// 3 beyond. Empty when no name is that near.
std::string_view NearestName(std::string_view name, std::span<const std::string_view> names);

}  // namespace sis::host
