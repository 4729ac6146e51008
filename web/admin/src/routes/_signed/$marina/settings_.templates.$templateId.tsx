import { createFileRoute } from "@tanstack/react-router";
import { usePageTexts } from "@vorlo/shared/i18n/lazyTexts";
import { documentsPageTexts } from "../../../features/documents/catalogue.pages";
import { TemplateEditorPage } from "../../../features/documents/TemplateEditorPage";
import { validateTemplateSearch } from "../../../features/documents/search";
import { SectionGate } from "../../../features/settings/SettingsLayout";
import { settingsPageTexts } from "../../../features/settings/catalogue.pages";

export const Route = createFileRoute("/_signed/$marina/settings_/templates/$templateId")({
  validateSearch: validateTemplateSearch,
  component: function TemplateEditorRoute() {
    usePageTexts(settingsPageTexts);
    usePageTexts(documentsPageTexts);
    const { templateId } = Route.useParams();
    const { api, marina } = Route.useRouteContext();
    const search = Route.useSearch();
    const navigate = Route.useNavigate();
    return (
      <SectionGate section="templates" permissions={marina.permissions}>
        <TemplateEditorPage
          api={api}
          marinaId={marina.id}
          marinaName={marina.name}
          slug={marina.slug}
          templateId={templateId}
          locale={search.locale ?? "it"}
          onLocale={(locale) => void navigate({ search: locale === "it" ? {} : { locale }, replace: true })}
        />
      </SectionGate>
    );
  },
});
