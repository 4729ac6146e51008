import { createFileRoute } from "@tanstack/react-router";
import { PaymentPage } from "../../../features/billing/PaymentPage";
import { AreaGate } from "../../../app/AreaGate";

export const Route = createFileRoute("/_signed/$marina/billing_/payments/$paymentId")({
  component: function PaymentRoute() {
    const { paymentId } = Route.useParams();
    const { api } = Route.useRouteContext();
    return (
      <AreaGate area="billing">
        {(m) => <PaymentPage key={paymentId} api={api} marinaId={m.id} marinaName={m.name} slug={m.slug} paymentId={paymentId} />}
      </AreaGate>
    );
  },
});
