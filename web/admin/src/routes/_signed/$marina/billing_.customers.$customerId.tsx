import { createFileRoute } from "@tanstack/react-router";
import { usePageTexts } from "@vorlo/shared/i18n/lazyTexts";
import { billingPageTexts } from "../../../features/billing/catalogue.pages";
import { StatementPage } from "../../../features/billing/StatementPage";
import { AreaGate } from "../../../app/AreaGate";

function date(v: unknown): string | undefined {
  return typeof v === "string" && /^\d{4}-\d{2}-\d{2}$/.test(v) ? v : undefined;
}

export const Route = createFileRoute("/_signed/$marina/billing_/customers/$customerId")({
  validateSearch: (raw: Record<string, unknown>): { from?: string; to?: string } => {
    const from = date(raw.from);
    const to = date(raw.to);
    return { ...(from ? { from } : {}), ...(to ? { to } : {}) };
  },
  component: function StatementRoute() {
    usePageTexts(billingPageTexts);
    const { customerId } = Route.useParams();
    const search = Route.useSearch();
    const navigate = Route.useNavigate();
    const { api } = Route.useRouteContext();
    return (
      <AreaGate area="billing">
        {(m) => (
          <StatementPage
            api={api}
            marinaId={m.id}
            marinaName={m.name}
            slug={m.slug}
            customerId={customerId}
            from={search.from}
            to={search.to}
            setPeriod={(p) => void navigate({ search: p, replace: true })}
          />
        )}
      </AreaGate>
    );
  },
});
