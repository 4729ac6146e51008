// What the rental steps share: the renters of the demo's bookings and past rentals.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/time.h"
#include "domain/rental/fleet/service.h"
#include "domain/rental/handover/service.h"

namespace vorlo::demo {

// Invented renters, each a first name and a surname.
inline constexpr std::array<std::string_view, 28> kRenterNames = {
    "Marco Bellini",   "Giulia Ferrante", "Luca Morandi",     "Sara Colombo",    "Davide Ricci",
    "Elena Fabbri",    "Paolo Santoro",   "Chiara Valli",     "Stefano Orlandi", "Marta Guidi",
    "Andrea Pace",     "Laura Testa",     "Simone Neri",      "Francesca Riva",  "Matteo Gallo",
    "Irene Sala",      "Federico Bassi",  "Silvia Donati",    "Roberto Ferrini", "Anna Lombardo",
    "Giorgio Marchi",  "Alessia Grasso",  "Nicola Benedetti", "Valentina Bruni", "Tommaso Fiore",
    "Camilla Sartori", "Riccardo Piras",  "Beatrice Negri"};

// The check-out and check-in instants of a rental seeded at `now`: ten minutes before its
// start and five before its end, neither after now, the check-in never before the check-out.
std::pair<Time, Time> seedHandoverTimes(Time start, Time end, Time now);
// One entry per checklist item of the settings that applies to the category, all passed; with
// `all_ok` false the hull carries the scratch of the demo's damage.
std::vector<rental::handover::ChecklistEntry> seedChecklist(
    const rental::fleet::Settings& settings, std::string_view category, bool all_ok);
// A 24 × 16 PNG of one colour (red `v`, green 120, blue 160): photos that differ by their red.
std::string seedPhoto(uint8_t v);

}  // namespace vorlo::demo
