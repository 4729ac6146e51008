import { createFileRoute } from "@tanstack/react-router";
import { usePageTexts } from "@vorlo/shared/i18n/lazyTexts";
import { documentsPageTexts } from "../../../features/documents/catalogue.pages";
import { TemplatesSection } from "../../../features/documents/TemplatesSection";
import type { TemplateKind } from "../../../features/documents/api";
import { SectionGate } from "../../../features/settings/SettingsLayout";

export const Route = createFileRoute("/_signed/$marina/settings/templates")({
  validateSearch: (s: Record<string, unknown>): { kind?: string } => ({
    kind: typeof s.kind === "string" && /^[a-z_]{1,40}$/.test(s.kind) ? s.kind : undefined,
  }),
  component: function SettingsTemplatesRoute() {
    usePageTexts(documentsPageTexts);
    const { api, marina } = Route.useRouteContext();
    const search = Route.useSearch();
    const navigate = Route.useNavigate();
    return (
      <SectionGate section="templates" permissions={marina.permissions}>
        <TemplatesSection
          api={api}
          marinaId={marina.id}
          slug={marina.slug}
          kind={search.kind as TemplateKind | undefined}
          onKind={(kind) => void navigate({ search: kind ? { kind } : {}, replace: true })}
        />
      </SectionGate>
    );
  },
});
