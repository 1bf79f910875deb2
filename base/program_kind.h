#pragma once
// The two programs share most of their code; the few places where orvik-exp behaves
// differently ask this process-wide value, set once by the program entry.
enum class ProgramKind { Orvik, OrvikExp };

inline ProgramKind programKind = ProgramKind::Orvik;

inline bool isOrvikExp() { return programKind == ProgramKind::OrvikExp; }
