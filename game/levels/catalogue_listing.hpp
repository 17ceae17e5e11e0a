#pragma once
// The level catalogue as text: one line per level number 1 to 1101, the number, a
// colon, a space, then the cell indices separated by single spaces.
#include <iosfwd>

namespace qm {

// What `quillmarch levels` prints: the catalogue as the game reads it, for checking by hand.
void PrintCatalogue(std::ostream& out);

}  // namespace qm
