import { useTranslation } from "react-i18next";
import { AreaPlaceholder } from "@vorlo/shared/ui/AreaPlaceholder";

export function StoragePage({ marina }: { marina: string }) {
  const { t } = useTranslation();
  return <AreaPlaceholder title={t("areas.storage.title")} intro={t("areas.storage.intro")} marina={marina} soon={t("areaSoon")} />;
}
