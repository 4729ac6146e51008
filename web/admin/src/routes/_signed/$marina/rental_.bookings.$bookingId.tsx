import { createFileRoute } from "@tanstack/react-router";
import { usePageTexts } from "@vorlo/shared/i18n/lazyTexts";
import { rentalPageTexts } from "../../../features/rental/catalogue.pages";
import { BookingPage } from "../../../features/rental/BookingPage";
import { AreaGate } from "../../../app/AreaGate";

export const Route = createFileRoute("/_signed/$marina/rental_/bookings/$bookingId")({
  component: function BookingPageRoute() {
    usePageTexts(rentalPageTexts);
    const { bookingId } = Route.useParams();
    const { api } = Route.useRouteContext();
    return (
      <AreaGate area="rental">
        {(m) => <BookingPage key={bookingId} api={api} marinaId={m.id} marinaName={m.name} slug={m.slug} bookingId={bookingId} />}
      </AreaGate>
    );
  },
});
