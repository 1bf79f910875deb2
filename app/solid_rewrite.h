#pragma once
// The solid units of an old archive carried into the new one of an update: a unit that
// keeps all its members is copied as it is, one that keeps none is left out, and one that
// loses some is decoded and coded again with the members it keeps, with the codec, the
// content parameters and the engine values it was made with.
#include <functional>

class ArchiveFile;
struct ArchiveEntry;

void keepSolidUnits(ArchiveFile& oldArchive, ArchiveFile& newArchive,
                    const std::function<bool(const ArchiveEntry&)>& keep);
