// What the rental steps share: the renters of the demo's bookings and past rentals.
#pragma once

#include <array>
#include <string_view>

namespace vorlo::demo {

// Invented renters, each a first name and a surname.
inline constexpr std::array<std::string_view, 28> kRenterNames = {
    "Marco Bellini",   "Giulia Ferrante", "Luca Morandi",     "Sara Colombo",    "Davide Ricci",
    "Elena Fabbri",    "Paolo Santoro",   "Chiara Valli",     "Stefano Orlandi", "Marta Guidi",
    "Andrea Pace",     "Laura Testa",     "Simone Neri",      "Francesca Riva",  "Matteo Gallo",
    "Irene Sala",      "Federico Bassi",  "Silvia Donati",    "Roberto Ferrini", "Anna Lombardo",
    "Giorgio Marchi",  "Alessia Grasso",  "Nicola Benedetti", "Valentina Bruni", "Tommaso Fiore",
    "Camilla Sartori", "Riccardo Piras",  "Beatrice Negri"};

}  // namespace vorlo::demo
