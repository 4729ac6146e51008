import { useTranslation } from "react-i18next";
import { AreaPlaceholder } from "@vorlo/shared/ui/AreaPlaceholder";

export function SettingsPage({ marina }: { marina: string }) {
  const { t } = useTranslation();
  return <AreaPlaceholder title={t("areas.settings.title")} intro={t("areas.settings.intro")} marina={marina} soon={t("areaSoon")} />;
}
