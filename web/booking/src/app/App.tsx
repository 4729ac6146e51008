// The booking application: the marina's frame (name, language, photos, texts) around the page
// that the address opens.
import { Alert, Anchor, Container, Group, Image, Skeleton, Stack, Text, Title } from "@mantine/core";
import { useQuery } from "@tanstack/react-query";
import { lazy, Suspense, useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { call, type Api } from "@vorlo/shared/api/client";
import { useDocumentTitle } from "@vorlo/shared/ui/PageFrame";
import { useBookingConfig } from "../features/book/api";
import { localText } from "../features/book/text";
import { embedParentOf, useEmbed } from "./embed";
import { chosenLanguage, hashParams, keepLanguage, routeOf, type Route } from "./route";

// Each page comes in its own chunk, so the first screen loads only the frame and its page.
const BookPage = lazy(() => import("../features/book/BookPage").then((m) => ({ default: m.BookPage })));
const MarinaFooter = lazy(() => import("../features/book/MarinaFooter").then((m) => ({ default: m.MarinaFooter })));
const LinkPage = lazy(() => import("../features/links/LinkPage").then((m) => ({ default: m.LinkPage })));
const PayPage = lazy(() => import("../features/pay/PayPage").then((m) => ({ default: m.PayPage })));
const AccountPage = lazy(() => import("../features/account/AccountPage").then((m) => ({ default: m.AccountPage })));
const ProfilePage = lazy(() => import("../features/profile/ProfilePage").then((m) => ({ default: m.ProfilePage })));
const ReturnPage = lazy(() => import("../features/book/ReturnPage").then((m) => ({ default: m.ReturnPage })));

/** The marina's page the provider's return address names, when it is a web address at all. */
function safeReturn(rt: string | null): string | undefined {
  if (!rt) return undefined;
  try {
    const u = new URL(rt);
    return u.protocol === "https:" || u.protocol === "http:" ? u.href : undefined;
  } catch {
    return undefined;
  }
}

/** The document title of a page; the public profile keeps the one the server wrote. */
function DocumentTitle({ parts }: { parts: (string | undefined)[] }) {
  useDocumentTitle(parts);
  return null;
}

export function App({ api }: { api: Api }) {
  const { t, i18n } = useTranslation();
  const [route, setRoute] = useState<Route>(() => routeOf(location.pathname));
  useEffect(() => {
    const back = () => setRoute(routeOf(location.pathname));
    addEventListener("popstate", back);
    return () => removeEventListener("popstate", back);
  }, []);
  const navigate = (path: string) => {
    history.pushState(null, "", path);
    setRoute(routeOf(new URL(path, location.origin).pathname));
    scrollTo(0, 0);
  };
  // Embed mode holds for the whole visit: the frame's own navigation drops the query.
  const [embedParent] = useState(() => embedParentOf(location.search));
  const post = useEmbed(embedParent);
  const embedded = embedParent !== undefined;
  const slug = route.slug;
  const marina = useQuery({
    queryKey: ["public-marina", slug],
    enabled: slug !== undefined,
    queryFn: () => call(api.GET("/api/public/v1/{slug}", { params: { path: { slug: slug! } } })),
    retry: false,
  });
  const config = useBookingConfig(api, slug ?? "");
  const [chosen] = useState(chosenLanguage);
  useEffect(() => {
    if (!chosen && marina.data?.default_locale) void i18n.changeLanguage(marina.data.default_locale === "en" ? "en" : "it");
  }, [chosen, marina.data?.default_locale, i18n]);
  const profile = useQuery({
    queryKey: ["public-profile", slug],
    enabled: slug !== undefined && marina.data?.profile_published === true,
    queryFn: () => call(api.GET("/api/public/v1/{slug}/profile", { params: { path: { slug: slug! } } })),
    retry: false,
  });

  const pageTitle =
    route.page === "return" ? t("book.return.title") : route.page === "link"
        ? t("link.pageTitle")
        : route.page === "pay"
          ? t("pay.title")
          : route.page === "account"
            ? t("account.title")
            : route.page === "profile"
              ? (marina.data?.name ?? "")
              : t("booking.title");
  const lang = i18n.language === "en" ? "en" : "it";
  const setLang = (l: string) => {
    void i18n.changeLanguage(l);
    keepLanguage(l);
    const p = new URLSearchParams(location.search);
    p.set("lang", l);
    history.replaceState(history.state, "", `${location.pathname}?${p.toString()}${location.hash}`);
  };
  const c = config.data;
  const photo = profile.data?.photos?.[0];
  // A mailed link answers for itself: its page names the marina even when the link is dead.
  const unknown = slug === undefined || route.page === "unknown" || (marina.isError && route.page !== "link" && route.page !== "pay");
  const hash = hashParams(location.hash);

  return (
    <Container size={route.page === "profile" ? "md" : "sm"} py="md" px="sm" component="main">
      {route.page !== "profile" && <DocumentTitle parts={[pageTitle, marina.data?.name]} />}
      <Suspense fallback={<Skeleton h={240} />}>
      <Stack gap="md">
        <Group justify="space-between" align="center" wrap="nowrap">
          {marina.isPending && slug !== undefined ? (
            <Skeleton h={32} w="60%" />
          ) : (
            <Stack gap={0}>
              {route.page !== "profile" && (
                <Text size="sm" c="gray.7">
                  {marina.data?.name ?? ""}
                </Text>
              )}
              <Title order={1}>{pageTitle}</Title>
            </Stack>
          )}
          <Group gap={4} role="group" aria-label={t("booking.language")}>
            {(["it", "en"] as const).map((l) => (
              <Anchor
                key={l}
                component="button"
                type="button"
                size="sm"
                fw={l === lang ? 700 : 400}
                underline={l === lang ? "never" : "always"}
                aria-pressed={l === lang}
                lang={l}
                onClick={() => setLang(l)}
              >
                {l === "it" ? "Italiano" : "English"}
              </Anchor>
            ))}
          </Group>
        </Group>
        {photo && route.page === "book" && !embedded && <Image src={photo.url} alt={photo.alt} radius="md" h={160} fit="cover" />}
        {unknown && (
          <Alert color="red" variant="light" role="alert">
            {t("booking.notFound")}
          </Alert>
        )}
        {!unknown && c && !c.enabled && (
          <Alert color="orange" variant="light" role="alert">
            {t("booking.disabled", { marina: marina.data?.name ?? "" })}
          </Alert>
        )}
        {!unknown && c && c.enabled && !c.payable && route.page === "book" && (
          <Alert color="orange" variant="light" role="alert">
            {t("booking.notPayable", { marina: marina.data?.name ?? "" })}
          </Alert>
        )}
        {!unknown && route.page === "book" && c && c.enabled && c.payable && (
          <>
            {(c.categories.length > 0 || c.services.length > 0) && (
              <Text size="sm" c="gray.7">
                {t("booking.offers", {
                  list: [...c.categories.map((x) => localText(x.name, lang)), ...c.services.map((x) => localText(x.name, lang))].join(", "),
                })}
              </Text>
            )}
            <BookPage
              api={api}
              slug={route.slug}
              config={c}
              navigate={navigate}
              embedParent={embedParent}
              onStep={embedded ? (step) => post({ type: "vorlo:step", step }) : undefined}
            />
          </>
        )}
        {!unknown && route.page === "book" && config.isPending && <Skeleton h={240} />}
        {slug !== undefined && route.page === "link" && (
          <LinkPage api={api} slug={route.slug} purpose={route.purpose} token={route.token} marina={marina.data?.name} />
        )}
        {slug !== undefined && route.page === "pay" && (
          <PayPage api={api} slug={route.slug} token={route.token} marina={marina.data?.name} returned={route.returned} />
        )}
        {!unknown && route.page === "profile" && <ProfilePage api={api} slug={route.slug} navigate={navigate} />}
        {!unknown && route.page === "account" && (
          <AccountPage api={api} slug={route.slug} marina={marina.data?.name ?? ""} linkToken={hash.get("t") ?? undefined} />
        )}
        {!unknown && route.page === "return" && (
          <ReturnPage
            api={api}
            slug={route.slug}
            bookingId={route.bookingId}
            statusToken={hash.get("st") ?? undefined}
            cancelled={hash.get("cancelled") === "1"}
            returnTo={safeReturn(hash.get("rt"))}
            config={c}
            onBooked={embedded ? (reference, status) => post({ type: "vorlo:booked", reference, status }) : undefined}
          />
        )}
        {c && !embedded && <MarinaFooter config={c} phone={profile.data?.phone} />}
      </Stack>
      </Suspense>
    </Container>
  );
}
