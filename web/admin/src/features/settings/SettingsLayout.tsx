// The frame of the settings area: its one h1, the list of sections (a side list at the desk,
// a row of links on a phone) and the section's page beside it. Each section has its own URL.
import { Alert, Box, NavLink, Stack } from "@mantine/core";
import { useMediaQuery } from "@mantine/hooks";
import { IconApi, IconAnchor, IconBuilding, IconCalendarCheck, IconId, IconDeviceMobile, IconFileText, IconUsers, IconWebhook, IconWorldWww, IconPlugConnected, type Icon } from "@tabler/icons-react";
import { Link, useRouterState } from "@tanstack/react-router";
import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { PageFrame, useDocumentTitle } from "@vorlo/shared/ui/PageFrame";
import type { Permission } from "./api";

export type SectionId = "marina" | "organization" | "bookings" | "profile" | "members" | "apiKeys" | "webhooks" | "devices" | "online" | "channels" | "templates";

interface Section {
  id: SectionId;
  path: "" | "/organization" | "/bookings" | "/profile" | "/members" | "/api-keys" | "/webhooks" | "/devices" | "/online" | "/channels" | "/templates";
  to:
    | "/$marina/settings"
    | "/$marina/settings/organization"
    | "/$marina/settings/bookings"
    | "/$marina/settings/profile"
    | "/$marina/settings/members"
    | "/$marina/settings/api-keys"
    | "/$marina/settings/webhooks"
    | "/$marina/settings/devices"
    | "/$marina/settings/online"
    | "/$marina/settings/channels"
    | "/$marina/settings/templates";
  icon: Icon;
  /** Any one of these opens the section. */
  permissions: readonly Permission[];
}

export const SECTIONS: readonly Section[] = [
  { id: "marina", path: "", to: "/$marina/settings", icon: IconAnchor, permissions: ["marina.configure"] },
  { id: "organization", path: "/organization", to: "/$marina/settings/organization", icon: IconBuilding, permissions: ["organization.manage"] },
  { id: "members", path: "/members", to: "/$marina/settings/members", icon: IconUsers, permissions: ["users.manage"] },
  { id: "apiKeys", path: "/api-keys", to: "/$marina/settings/api-keys", icon: IconApi, permissions: ["users.manage"] },
  { id: "webhooks", path: "/webhooks", to: "/$marina/settings/webhooks", icon: IconWebhook, permissions: ["users.manage"] },
  { id: "devices", path: "/devices", to: "/$marina/settings/devices", icon: IconDeviceMobile, permissions: ["devices.manage"] },
  { id: "online", path: "/online", to: "/$marina/settings/online", icon: IconWorldWww, permissions: ["marina.configure"] },
  { id: "channels", path: "/channels", to: "/$marina/settings/channels", icon: IconPlugConnected, permissions: ["providers.configure"] },
  { id: "bookings", path: "/bookings", to: "/$marina/settings/bookings", icon: IconCalendarCheck, permissions: ["transits.desk", "contracts.write"] },
  { id: "profile", path: "/profile", to: "/$marina/settings/profile", icon: IconId, permissions: ["marina.configure"] },
  { id: "templates", path: "/templates", to: "/$marina/settings/templates", icon: IconFileText, permissions: ["templates.configure"] },
];

export function sectionOf(pathname: string): SectionId {
  const tail = /\/settings(\/[^/]+)?\/?$/.exec(pathname)?.[1] ?? "";
  return SECTIONS.find((s) => s.path === tail)?.id ?? "marina";
}

export function SettingsLayout(props: { slug: string; marinaName: string; permissions: readonly string[]; children: ReactNode }) {
  const { t } = useTranslation();
  const pathname = useRouterState({ select: (s) => s.location.pathname });
  const current = sectionOf(pathname);
  const phone = useMediaQuery("(max-width: 48em)");
  const title = t("areas.settings.title");
  const granted = SECTIONS.filter((s) => s.permissions.some((p) => props.permissions.includes(p)));
  useDocumentTitle(
    current === "marina" ? [title, props.marinaName] : [t(`settings.sections.${current}`), title, props.marinaName],
  );

  const links = granted.map((s) => {
    const SectionIcon = s.icon;
    return (
      <NavLink
        key={s.id}
        component={Link}
        to={s.to}
        params={{ marina: props.slug } as never}
        activeOptions={{ exact: true, includeSearch: false }}
        label={t(`settings.sections.${s.id}`)}
        leftSection={<SectionIcon size={18} aria-hidden />}
        active={s.id === current}
        aria-current={s.id === current ? "page" : undefined}
        variant="filled"
        style={phone ? { width: "auto", flex: "0 0 auto", borderRadius: 6 } : { borderRadius: 6 }}
      />
    );
  });

  return (
    <PageFrame title={title} intro={t("areas.settings.intro")} marina={props.marinaName}>
      <Box
        style={{
          display: "flex",
          flexDirection: phone ? "column" : "row",
          gap: "var(--mantine-spacing-lg)",
          alignItems: "flex-start",
        }}
      >
        <Box
          component="nav"
          aria-label={t("settings.sections.label")}
          style={
            phone
              ? { display: "flex", flexWrap: "wrap", gap: 4, width: "100%" }
              : { width: 220, flex: "0 0 220px", position: "sticky", top: 72 }
          }
        >
          {phone ? links : <Stack gap={2}>{links}</Stack>}
        </Box>
        <Box style={{ flex: 1, minWidth: 0, width: "100%" }}>{props.children}</Box>
      </Box>
    </PageFrame>
  );
}

/** Shows a section only to a principal whose permissions open it; says so otherwise. */
export function SectionGate(props: { section: SectionId; permissions: readonly string[]; children: ReactNode }) {
  const { t } = useTranslation();
  const def = SECTIONS.find((s) => s.id === props.section);
  if (def === undefined || !def.permissions.some((p) => props.permissions.includes(p))) {
    return (
      <Alert color="yellow" variant="light" title={t(`settings.sections.${props.section}`)}>
        {t("areaHidden")}
      </Alert>
    );
  }
  return <>{props.children}</>;
}
