import { useTranslation } from "react-i18next";
import { AreaPlaceholder } from "@vorlo/shared/ui/AreaPlaceholder";

export function RegistryPage({ marina }: { marina: string }) {
  const { t } = useTranslation();
  return <AreaPlaceholder title={t("areas.registry.title")} intro={t("areas.registry.intro")} marina={marina} soon={t("areaSoon")} />;
}
