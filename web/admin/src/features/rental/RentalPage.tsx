import { useTranslation } from "react-i18next";
import { AreaPlaceholder } from "@vorlo/shared/ui/AreaPlaceholder";

export function RentalPage({ marina }: { marina: string }) {
  const { t } = useTranslation();
  return <AreaPlaceholder title={t("areas.rental.title")} intro={t("areas.rental.intro")} marina={marina} soon={t("areaSoon")} />;
}
