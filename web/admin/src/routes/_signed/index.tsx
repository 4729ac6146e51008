import { createFileRoute, redirect } from "@tanstack/react-router";
import { useTranslation } from "react-i18next";
import { PageFrame } from "@vorlo/shared/ui/PageFrame";
import { rememberedMarina } from "../../app/remember";

export const Route = createFileRoute("/_signed/")({
  beforeLoad: ({ context }) => {
    const { me } = context;
    const remembered = rememberedMarina(me.user.id);
    const target = me.marinas.find((m) => m.slug === remembered) ?? me.marinas[0];
    if (target) throw redirect({ to: "/$marina", params: { marina: target.slug } });
  },
  component: function NoMarina() {
    const { t } = useTranslation();
    return <PageFrame title={t("noMarina.title")} intro={t("noMarina.intro")} />;
  },
});
