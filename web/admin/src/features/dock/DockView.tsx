// The dock view's own sign-in: the phone's device session. The marina comes from the session's
// answer when the network is there, and from what the phone kept at pairing when it is not, so
// that the view and its queue open at the end of the pier.
import { Alert, Button, Center, Stack } from "@mantine/core";
import { useQuery } from "@tanstack/react-query";
import { useEffect } from "react";
import type { Api } from "@vorlo/shared/api/client";
import { isProblem } from "@vorlo/shared/api/problem";
import { usePageTexts } from "@vorlo/shared/i18n/lazyTexts";
import { useDocumentTitle } from "@vorlo/shared/ui/PageFrame";
import { ErrorState, LoadingRows } from "@vorlo/shared/ui/states";
import { call } from "@vorlo/shared/api/client";
import { dockTexts } from "./catalogue.pages";
import { DockPage } from "./DockPage";
import { rememberedMarina, rememberMarina } from "./remembered";
import type { DockTab } from "./search";
import { DockQueueProvider } from "./useDockQueue";

export function DockView({ api, slug, tab, onTab, onPair }: { api: Api; slug: string; tab: DockTab; onTab: (t: DockTab) => void; onPair: () => void }) {
  const { t, i18n } = usePageTexts(dockTexts);
  const me = useQuery({ queryKey: ["me"], queryFn: () => call(api.GET("/api/admin/v1/auth/me")), staleTime: 60_000, retry: false });
  const fromMe = me.data?.marinas.find((m) => m.slug === slug);
  const userId = me.data?.user.id;
  const marina = fromMe && userId ? { id: fromMe.id, slug: fromMe.slug, name: fromMe.name, userId } : me.data ? undefined : rememberedMarina(slug);
  useEffect(() => {
    if (fromMe && userId) rememberMarina({ id: fromMe.id, slug: fromMe.slug, name: fromMe.name, userId });
  }, [fromMe, userId]);
  useDocumentTitle([t("dock.title"), marina?.name]);
  const locale = me.data?.user.locale;
  useEffect(() => {
    if (locale && i18n.language !== locale) void i18n.changeLanguage(locale);
  }, [i18n, locale]);

  const unauthorized = me.isError && isProblem(me.error) && me.error.status === 401;
  if (unauthorized || (me.data && !marina)) {
    return (
      <Center mih="60vh" p="md" component="main">
        <Stack maw={420}>
          <h1 style={{ margin: 0, fontSize: "1.4rem" }}>{t("dock.title")}</h1>
          <Alert color="orange">{unauthorized ? t("dock.notPaired") : t("dock.noMarina")}</Alert>
          <Button onClick={onPair}>{t("dock.pairAgain")}</Button>
        </Stack>
      </Center>
    );
  }
  if (!marina) {
    if (me.isPending) return <LoadingRows />;
    return (
      <Center mih="60vh" p="md" component="main">
        <Stack maw={420}>
          <h1 style={{ margin: 0, fontSize: "1.4rem" }}>{t("dock.title")}</h1>
          <ErrorState error={me.error} onRetry={() => void me.refetch()} />
        </Stack>
      </Center>
    );
  }
  return (
    <DockQueueProvider api={api} marinaId={marina.id} userId={marina.userId}>
      <DockPage api={api} marina={marina} tab={tab} onTab={onTab} />
    </DockQueueProvider>
  );
}
