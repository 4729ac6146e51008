// The harbour map printed as a PDF for a date and a lens, for the map's page: a plain link, since
// the server answers the print to the signed-in session.
import { Button } from "@mantine/core";
import { usePageTexts } from "@vorlo/shared/i18n/lazyTexts";
import { documentsPageTexts } from "./catalogue.pages";

export function mapPrintUrl(marinaId: string, mapId: string, date?: string, lens?: string): string {
  const q = new URLSearchParams();
  if (date) q.set("date", date);
  if (lens) q.set("lens", lens);
  const s = q.toString();
  return `/api/admin/v1/marinas/${encodeURIComponent(marinaId)}/maps/${encodeURIComponent(mapId)}/print${s ? `?${s}` : ""}`;
}

export function MapPrintLink(props: { marinaId: string; mapId: string; date?: string; lens?: string; size?: "xs" | "sm" }) {
  const { t } = usePageTexts(documentsPageTexts);
  return (
    <Button component="a" href={mapPrintUrl(props.marinaId, props.mapId, props.date, props.lens)} target="_blank" rel="noopener" variant="default" size={props.size ?? "sm"}>
      {t("documents.generated.mapPrint")}
    </Button>
  );
}
