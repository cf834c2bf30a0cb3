#pragma once
// The 65 film filters of "Filter SIM": each a filter colour and three texts
// (name, a short colour class, a description), indexed 0 to 64 as the
// dialog's list items 1 to 65 (item 0 is "Custom").
#include <array>
#include <cstdint>
#include <string>

#include "platform/types.h"

struct TFilmFilter {
  uint8_t Red, Green, Blue;
  const char* Name;
  const char* Class;
  const char* Description;

  constexpr TColor Color() const { return RGB(Red, Green, Blue); }
};

constexpr int kFilmFilterCount = 65;

extern const std::array<TFilmFilter, kFilmFilterCount> FilmFilters;

// The shortened name the dialog's list shows: "Kodak Wr. #1A UV" for
// "Kodak Wratten #1A UV". Empty outside 0..64.
std::string FilmFilterListName(int index);
