import { createFileRoute } from "@tanstack/react-router";
import { WebhooksSection, type WebhooksSearch } from "../../../features/settings/WebhooksSection";
import { SectionGate } from "../../../features/settings/SettingsLayout";

const STATUSES = ["pending", "delivered", "failed"] as const;

export const Route = createFileRoute("/_signed/$marina/settings/webhooks")({
  validateSearch: (s: Record<string, unknown>): WebhooksSearch => ({
    endpoint: typeof s.endpoint === "string" && s.endpoint !== "" ? s.endpoint : undefined,
    status: STATUSES.find((x) => x === s.status),
    cursor: typeof s.cursor === "string" && s.cursor !== "" ? s.cursor : undefined,
  }),
  component: function SettingsWebhooksRoute() {
    const { api, marina } = Route.useRouteContext();
    const search = Route.useSearch();
    const navigate = Route.useNavigate();
    return (
      <SectionGate section="webhooks" permissions={marina.permissions}>
        <WebhooksSection api={api} marinaId={marina.id} search={search} onSearch={(s) => void navigate({ search: s })} />
      </SectionGate>
    );
  },
});
