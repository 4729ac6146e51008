export const booking = {
  it: {
    booking: {
      opensHere: "Qui si aprirà la prenotazione del posto barca.",
      notFound: "Questo porto non esiste o non accetta prenotazioni online.",
      title: "Prenota un posto barca",
    },
  },
  en: {
    booking: {
      opensHere: "Booking a berth opens here.",
      notFound: "This marina does not exist or takes no online bookings.",
      title: "Book a berth",
    },
  },
};
