// The signed-in frame: header (menu, marina switcher, live state, help, user), the navigation
// of the areas the user's permissions grant, and the page.
import {
  ActionIcon,
  AppShell,
  Badge,
  Box,
  Burger,
  Group,
  Menu,
  NavLink,
  ScrollArea,
  Select,
  Text,
  Tooltip,
  UnstyledButton,
  VisuallyHidden,
} from "@mantine/core";
import { useDisclosure } from "@mantine/hooks";
import { IconHelp, IconHome, IconLogout, IconUserCircle } from "@tabler/icons-react";
import { Link, useNavigate, useParams, useRouterState } from "@tanstack/react-router";
import { useMemo, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import type { StreamStatus } from "@vorlo/shared/api/stream";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { useLogout, type Me } from "../features/account/api";
import { CommandPalette, PaletteButton } from "../features/registry/CommandPalette";
import { api } from "./api";
import { grantedAreas } from "./areas";
import { useLiveStream } from "./useLiveStream";

function StreamBadge({ status }: { status: StreamStatus }) {
  const { t } = useTranslation();
  const color = status === "live" ? "teal.9" : status === "connecting" ? "gray.7" : "red.9";
  return (
    <Tooltip label={t(`stream.${status}`)}>
      <Badge
        variant="filled"
        color={color}
        leftSection={<span aria-hidden style={{ fontSize: 10 }}>{status === "live" ? "●" : "○"}</span>}
        data-testid="stream-status"
        data-status={status}
        role="status"
        aria-label={t(`stream.${status}`)}
      >
        <Box component="span" visibleFrom="sm">
          {t(status === "live" ? "stream.liveShort" : status === "down" ? "stream.downShort" : "stream.connecting")}
        </Box>
      </Badge>
    </Tooltip>
  );
}

function MarinaSwitcher({ me, current }: { me: Me; current: string | undefined }) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const pathname = useRouterState({ select: (s) => s.location.pathname });
  const data = useMemo(
    () =>
      me.organizations
        .map((o) => ({
          group: o.name,
          items: me.marinas.filter((m) => m.organization_id === o.id).map((m) => ({ value: m.slug, label: m.name })),
        }))
        .filter((g) => g.items.length > 0),
    [me],
  );
  if (me.marinas.length === 0) return null;
  return (
    <Select
      aria-label={t("switcher.label")}
      placeholder={t("switcher.placeholder")}
      data={data}
      value={current ?? null}
      allowDeselect={false}
      searchable={me.marinas.length > 6}
      w={{ base: 170, sm: 240 }}
      size="sm"
      data-testid="marina-switcher"
      onChange={(slug) => {
        if (slug === null || slug === current) return;
        // Stay in the same area of the other marina.
        const parts = pathname.replace(/^\/admin(?=\/|$)/, "").split("/").filter(Boolean);
        const area = current !== undefined && parts[0] === current ? (parts[1] ?? "") : "";
        void navigate({ to: area ? `/$marina/${area}` : "/$marina", params: { marina: slug } } as never);
      }}
    />
  );
}

export function Shell({ me, children }: { me: Me; children: ReactNode }) {
  const { t } = useTranslation();
  const [opened, { toggle, close }] = useDisclosure();
  const params = useParams({ strict: false }) as { marina?: string };
  const marina = me.marinas.find((m) => m.slug === params.marina);
  const status = useLiveStream(marina?.id);
  const areas = grantedAreas(marina?.permissions ?? []);
  const logout = useLogout(api);
  const navigate = useNavigate();
  // The router's path, without the console's base.
  const pathname = useRouterState({ select: (st) => st.location.pathname }).replace(/^\/admin(?=\/|$)/, "");
  const under = (path: string) => pathname === path || pathname.startsWith(`${path}/`);

  return (
    <AppShell
      header={{ height: 56 }}
      navbar={{ width: 232, breakpoint: "sm", collapsed: { mobile: !opened } }}
      padding="lg"
    >
      <AppShell.Header>
        <a href="#main" className="vorlo-skip">
          {t("app.skip")}
        </a>
        <Group h="100%" px="md" justify="space-between" wrap="nowrap" gap="sm">
          <Group gap="sm" wrap="nowrap">
            <Burger opened={opened} onClick={toggle} hiddenFrom="sm" size="sm" aria-label={t("nav.openMenu")} />
            <UnstyledButton
              component={Link}
              to={marina ? "/$marina" : "/"}
              params={(marina ? { marina: marina.slug } : {}) as never}
              visibleFrom="xs"
              aria-label={t("nav.home")}
            >
              <Text fw={750} size="lg" c="blue.9" style={{ letterSpacing: "-0.02em" }}>
                vorlo
              </Text>
            </UnstyledButton>
            <MarinaSwitcher me={me} current={marina?.slug} />
          </Group>
          <Group gap="xs" wrap="nowrap">
            {marina && <PaletteButton />}
            {marina && <StreamBadge status={status} />}
            <Menu position="bottom-end" withinPortal>
              <Menu.Target>
                <ActionIcon variant="subtle" color="gray.8" size="lg" aria-label={t("help.menu")}>
                  <IconHelp size={20} />
                </ActionIcon>
              </Menu.Target>
              <Menu.Dropdown>
                <Menu.Item component="a" href="/api/reference" target="_blank">
                  {t("help.reference")}
                </Menu.Item>
                <Menu.Item component="a" href="/api/openapi.yaml" target="_blank">
                  {t("help.openapi")}
                </Menu.Item>
              </Menu.Dropdown>
            </Menu>
            <Menu position="bottom-end" withinPortal>
              <Menu.Target>
                <UnstyledButton aria-label={t("user.menu")} data-testid="user-menu">
                  <Group gap={6} wrap="nowrap">
                    <IconUserCircle size={22} aria-hidden />
                    <Text size="sm" visibleFrom="md" maw={180} truncate>
                      {me.user.name}
                    </Text>
                  </Group>
                </UnstyledButton>
              </Menu.Target>
              <Menu.Dropdown>
                <Menu.Label>{me.user.email}</Menu.Label>
                <Menu.Item component={Link} to="/profile" leftSection={<IconUserCircle size={16} />}>
                  {t("user.profile")}
                </Menu.Item>
                <Menu.Item
                  leftSection={<IconLogout size={16} />}
                  onClick={() =>
                    logout.mutate(undefined, {
                      onSuccess: () => void navigate({ to: "/login", search: {} }),
                      onError: (err) => handleProblem(t, err),
                    })
                  }
                >
                  {t("user.logout")}
                </Menu.Item>
              </Menu.Dropdown>
            </Menu>
          </Group>
        </Group>
      </AppShell.Header>
      <AppShell.Navbar p="xs" aria-label={t("nav.main")}>
        <ScrollArea type="auto" offsetScrollbars>
          <nav aria-label={t("nav.main")}>
            {marina && (
              <>
                <NavLink
                  component={Link}
                  to="/$marina"
                  params={{ marina: marina.slug } as never}
                  // Home is active on the marina's own page only, not on every page below it.
                  activeOptions={{ exact: true }}
                  active={pathname === `/${marina.slug}` || pathname === `/${marina.slug}/`}
                  label={t("nav.home")}
                  leftSection={<IconHome size={18} stroke={1.6} />}
                  onClick={close}
                />
                {areas.map((a) => (
                  <NavLink
                    key={a.id}
                    component={Link}
                    to={`/$marina/${a.id}` as never}
                    params={{ marina: marina.slug } as never}
                    active={under(`/${marina.slug}/${a.id}`)}
                    label={t(`areas.${a.id}.title`)}
                    leftSection={<a.icon size={18} stroke={1.6} />}
                    onClick={close}
                  />
                ))}
              </>
            )}
          </nav>
          <VisuallyHidden>{t("app.console")}</VisuallyHidden>
        </ScrollArea>
      </AppShell.Navbar>
      <AppShell.Main id="main" bg="gray.0">
        {children}
      </AppShell.Main>
      <CommandPalette api={api} marina={marina} userId={me.user.id} areas={areas} />
    </AppShell>
  );
}
