// The harbour's settings and berth groups: the tolerance and grid the map works with and the
// price classes berths get by width, changed in place and saved with the version shown; the
// groups berths belong to, created, renamed and removed (the server refuses to remove a group
// that still has members, and says so).
import { ActionIcon, Button, Group, Modal, NumberInput, Paper, Select, SimpleGrid, Stack, Table, Text, TextInput, Title } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import { IconPencil, IconPlus, IconTrash } from "@tabler/icons-react";
import { useState, type FormEvent } from "react";
import { useTranslation } from "react-i18next";
import type { Api, Schemas } from "@vorlo/shared/api/client";
import { ConfirmDialog } from "@vorlo/shared/ui/ConfirmDialog";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { ErrorState, LoadingRows } from "@vorlo/shared/ui/states";
import { useHarborSettings } from "./api";
import { centimetres, metres } from "./looks";
import { useBerthGroups, useDeleteBerthGroup, useSaveBerthGroup, useUpdateHarborSettings, type BerthGroup, type HarborSettings as Settings } from "./settingsApi";

const GROUP_KINDS = ["structure", "transit", "area", "custom"] as const;

type Band = { cls: string; upTo: string | number };

/**
 * The settings' patch of a filled form, the classes in order of width; undefined when a length
 * is not a number of metres (positive, but the tolerance may be 0). Rows without a class go.
 */
export function settingsPatchOf(f: { tolerance: string | number; grid: string | number; bands: readonly Band[]; fallback: string }): Schemas["HarborSettingsPatch"] | undefined {
  const n = typeof f.tolerance === "string" ? Number(f.tolerance.replace(",", ".")) : f.tolerance;
  const tol = Number.isFinite(n) && n >= 0 && n <= 10_000 ? Math.round(n * 100) : undefined;
  const grid = centimetres(f.grid);
  const bands = f.bands.filter((b) => b.cls.trim() !== "").map((b) => ({ class: b.cls.trim(), max_cm: centimetres(b.upTo) }));
  if (tol === undefined || grid === undefined || bands.some((b) => b.max_cm === undefined)) return undefined;
  return {
    loa_tolerance_cm: tol,
    default_grid_cm: grid,
    price_class_rule: {
      basis: "width",
      bands: bands.map((b) => ({ class: b.class, max_cm: b.max_cm! })).sort((a, b) => a.max_cm - b.max_cm),
      fallback: f.fallback.trim(),
    },
  };
}

function SettingsForm({ api, marinaId, s, onDone }: { api: Api; marinaId: string; s: Settings; onDone: () => void }) {
  const { t, i18n } = useTranslation();
  const decimal = i18n.language === "it" ? "," : ".";
  const update = useUpdateHarborSettings(api, marinaId);
  const [tolerance, setTolerance] = useState<string | number>(s.loa_tolerance_cm / 100);
  const [grid, setGrid] = useState<string | number>(s.default_grid_cm / 100);
  const [bands, setBands] = useState<Band[]>(s.price_class_rule.bands.map((b) => ({ cls: b.class, upTo: b.max_cm / 100 })));
  const [fallback, setFallback] = useState(s.price_class_rule.fallback);
  const [invalid, setInvalid] = useState(false);
  const submit = (e: FormEvent) => {
    e.preventDefault();
    const body = settingsPatchOf({ tolerance, grid, bands, fallback });
    setInvalid(body === undefined);
    if (body === undefined) return;
    update.mutate(
      { version: s.version, body },
      {
        onSuccess: () => {
          notifications.show({ color: "green", message: t("harbour.settings.saved") });
          onDone();
        },
        onError: (err) => handleProblem(t, err, { onReload: onDone }),
      },
    );
  };
  const len = (label: string, value: string | number, set: (v: string | number) => void, required = true) => (
    <NumberInput label={label} value={value} onChange={set} decimalSeparator={decimal} decimalScale={2} min={0} hideControls required={required} />
  );
  return (
    <form onSubmit={submit} onKeyDown={(e) => e.key === "Escape" && onDone()} aria-label={t("harbour.settings.edit")}>
      <Stack gap="sm">
        <SimpleGrid cols={2} spacing="xs">
          {len(t("harbour.settings.toleranceM"), tolerance, setTolerance)}
          {len(t("harbour.settings.gridM"), grid, setGrid)}
        </SimpleGrid>
        <Text size="sm" fw={600}>
          {t("harbour.settings.bands")}
        </Text>
        {bands.map((b, i) => (
          <Group key={i} gap="xs" wrap="nowrap" align="flex-end">
            <TextInput
              label={t("harbour.settings.classN", { n: i + 1 })}
              value={b.cls}
              onChange={(e) => {
                const v = e.currentTarget.value;
                setBands((cur) => cur.map((x, n) => (n === i ? { ...x, cls: v } : x)));
              }}
              style={{ flex: 1 }}
            />
            <NumberInput
              label={t("harbour.settings.upToN", { n: i + 1 })}
              value={b.upTo}
              onChange={(v) => setBands((cur) => cur.map((x, n) => (n === i ? { ...x, upTo: v } : x)))}
              decimalSeparator={decimal}
              decimalScale={2}
              min={0}
              hideControls
              style={{ flex: 1 }}
            />
            <ActionIcon variant="subtle" color="red.9" size="lg" aria-label={t("harbour.settings.removeBand", { n: i + 1 })} onClick={() => setBands((cur) => cur.filter((_, n) => n !== i))}>
              <IconTrash size={16} />
            </ActionIcon>
          </Group>
        ))}
        <Group>
          <Button variant="default" size="xs" leftSection={<IconPlus size={14} />} onClick={() => setBands((cur) => [...cur, { cls: "", upTo: "" }])}>
            {t("harbour.settings.addBand")}
          </Button>
        </Group>
        <TextInput label={t("harbour.settings.fallback")} value={fallback} onChange={(e) => setFallback(e.currentTarget.value)} required />
        {invalid && (
          <Text size="sm" c="red.9" role="alert">
            {t("harbour.settings.invalid")}
          </Text>
        )}
        <Group justify="flex-end" gap="xs">
          <Button variant="default" onClick={onDone}>
            {t("common.cancel")}
          </Button>
          <Button type="submit" loading={update.isPending}>
            {t("harbour.settings.save")}
          </Button>
        </Group>
      </Stack>
    </form>
  );
}

function GroupDialog({ api, marinaId, group, onClose }: { api: Api; marinaId: string; group?: BerthGroup; onClose: () => void }) {
  const { t } = useTranslation();
  const save = useSaveBerthGroup(api, marinaId);
  const [code, setCode] = useState(group?.code ?? "");
  const [it, setIt] = useState(group?.name.it ?? "");
  const [en, setEn] = useState(group?.name.en ?? "");
  const [kind, setKind] = useState<string>(group?.kind ?? "custom");
  const [errors, setErrors] = useState<Record<string, string>>({});
  const submit = (e: FormEvent) => {
    e.preventDefault();
    setErrors({});
    save.mutate(
      { group, body: { code: code.trim(), name: { it: it.trim(), ...(en.trim() !== "" ? { en: en.trim() } : {}) }, kind: kind as BerthGroup["kind"] } },
      {
        onSuccess: (g) => {
          notifications.show({ color: "green", message: t(group === undefined ? "harbour.groups.created" : "harbour.groups.saved", { code: g.code }) });
          onClose();
        },
        onError: (err) => handleProblem(t, err, { fields: ["code", "name.it", "name.en", "kind"], setFieldErrors: setErrors, onReload: onClose }),
      },
    );
  };
  const title = group === undefined ? t("harbour.groups.new") : t("harbour.groups.editNamed", { code: group.code });
  return (
    <Modal opened onClose={onClose} title={title} centered closeButtonProps={{ "aria-label": t("common.close") }}>
      <form onSubmit={submit}>
        <Stack gap="sm">
          <TextInput label={t("harbour.groups.code")} value={code} onChange={(e) => setCode(e.currentTarget.value)} required error={errors.code} data-autofocus />
          <TextInput label={t("harbour.groups.nameIt")} value={it} onChange={(e) => setIt(e.currentTarget.value)} required error={errors["name.it"]} />
          <TextInput label={t("harbour.groups.nameEn")} value={en} onChange={(e) => setEn(e.currentTarget.value)} error={errors["name.en"]} />
          <Select
            label={t("harbour.groups.kind")}
            data={GROUP_KINDS.map((k) => ({ value: k, label: t(`harbour.groups.kinds.${k}`) }))}
            value={kind}
            onChange={(v) => v !== null && setKind(v)}
            allowDeselect={false}
            error={errors.kind}
          />
          <Group justify="flex-end" gap="xs">
            <Button variant="default" onClick={onClose}>
              {t("common.cancel")}
            </Button>
            <Button type="submit" loading={save.isPending}>
              {group === undefined ? t("harbour.groups.create") : t("harbour.groups.save")}
            </Button>
          </Group>
        </Stack>
      </form>
    </Modal>
  );
}

export function HarbourSettings({ api, marinaId }: { api: Api; marinaId: string }) {
  const { t, i18n } = useTranslation();
  const lang = i18n.language;
  const settings = useHarborSettings(api, marinaId);
  const groups = useBerthGroups(api, marinaId);
  const remove = useDeleteBerthGroup(api, marinaId);
  const [editing, setEditing] = useState(false);
  const [dialog, setDialog] = useState<{ group?: BerthGroup } | undefined>(undefined);
  const [removing, setRemoving] = useState<BerthGroup | undefined>(undefined);
  const s = settings.data;
  return (
    <SimpleGrid cols={{ base: 1, md: 2 }} spacing="md" data-testid="harbour-settings">
      <Paper withBorder p="md" radius="md" component="section" aria-labelledby="hs-title">
        <Stack gap="sm">
          <Group justify="space-between" gap="xs">
            <Title order={2} size="h4" id="hs-title">
              {t("harbour.settings.title")}
            </Title>
            {s !== undefined && !editing && (
              <Button variant="default" size="xs" leftSection={<IconPencil size={14} />} onClick={() => setEditing(true)}>
                {t("harbour.settings.edit")}
              </Button>
            )}
          </Group>
          {settings.isError && <ErrorState error={settings.error} onRetry={() => void settings.refetch()} />}
          {s === undefined && !settings.isError && <LoadingRows rows={4} />}
          {s !== undefined && editing && (
            <SettingsForm
              api={api}
              marinaId={marinaId}
              s={s}
              onDone={() => {
                setEditing(false);
                void settings.refetch();
              }}
            />
          )}
          {s !== undefined && !editing && (
            <>
              <Group gap="xl">
                <Stack gap={0}>
                  <Text size="sm" c="gray.7">
                    {t("harbour.settings.tolerance")}
                  </Text>
                  <Text fw={600}>{`${metres(s.loa_tolerance_cm, lang)} m`}</Text>
                </Stack>
                <Stack gap={0}>
                  <Text size="sm" c="gray.7">
                    {t("harbour.settings.grid")}
                  </Text>
                  <Text fw={600}>{`${metres(s.default_grid_cm, lang)} m`}</Text>
                </Stack>
              </Group>
              <Table aria-label={t("harbour.settings.bands")} withTableBorder verticalSpacing={4}>
                <Table.Thead>
                  <Table.Tr>
                    <Table.Th scope="col">{t("harbour.settings.class")}</Table.Th>
                    <Table.Th scope="col" ta="right">
                      {t("harbour.settings.upTo")}
                    </Table.Th>
                  </Table.Tr>
                </Table.Thead>
                <Table.Tbody>
                  {s.price_class_rule.bands.map((b) => (
                    <Table.Tr key={`${b.class}-${b.max_cm}`}>
                      <Table.Td>{b.class}</Table.Td>
                      <Table.Td ta="right">{`${metres(b.max_cm, lang)} m`}</Table.Td>
                    </Table.Tr>
                  ))}
                  <Table.Tr>
                    <Table.Td>{s.price_class_rule.fallback}</Table.Td>
                    <Table.Td ta="right">{t("harbour.settings.wider")}</Table.Td>
                  </Table.Tr>
                </Table.Tbody>
              </Table>
            </>
          )}
        </Stack>
      </Paper>
      <Paper withBorder p="md" radius="md" component="section" aria-labelledby="hg-title">
        <Stack gap="sm">
          <Group justify="space-between" gap="xs">
            <Title order={2} size="h4" id="hg-title">
              {t("harbour.groups.title")}
            </Title>
            <Button variant="default" size="xs" leftSection={<IconPlus size={14} />} onClick={() => setDialog({})}>
              {t("harbour.groups.new")}
            </Button>
          </Group>
          {groups.isError && <ErrorState error={groups.error} onRetry={() => void groups.refetch()} />}
          {groups.data === undefined && !groups.isError && <LoadingRows rows={4} />}
          {groups.data !== undefined && (
            <Table.ScrollContainer minWidth={440} type="native">
              <Table aria-label={t("harbour.groups.title")} withTableBorder verticalSpacing={4}>
              <Table.Thead>
                <Table.Tr>
                  <Table.Th scope="col">{t("harbour.groups.code")}</Table.Th>
                  <Table.Th scope="col">{t("harbour.groups.name")}</Table.Th>
                  <Table.Th scope="col">{t("harbour.groups.kind")}</Table.Th>
                  <Table.Th scope="col" ta="right">
                    {t("harbour.groups.members")}
                  </Table.Th>
                  <Table.Th scope="col">
                    <span className="hm-hidden">{t("harbour.groups.actions")}</span>
                  </Table.Th>
                </Table.Tr>
              </Table.Thead>
              <Table.Tbody>
                {groups.data.items.map((g) => (
                  <Table.Tr key={g.id}>
                    <Table.Td>{g.code}</Table.Td>
                    <Table.Td>{lang === "en" && g.name.en ? g.name.en : g.name.it}</Table.Td>
                    <Table.Td>{t(`harbour.groups.kinds.${g.kind}`)}</Table.Td>
                    <Table.Td ta="right">{g.member_counts.berth + g.member_counts.dynamic_area + g.member_counts.land_resource}</Table.Td>
                    <Table.Td>
                      <Group gap={2} wrap="nowrap" justify="flex-end">
                        <ActionIcon variant="subtle" color="dark" aria-label={t("harbour.groups.editNamed", { code: g.code })} onClick={() => setDialog({ group: g })}>
                          <IconPencil size={16} />
                        </ActionIcon>
                        <ActionIcon variant="subtle" color="red.9" aria-label={t("harbour.groups.removeNamed", { code: g.code })} onClick={() => setRemoving(g)}>
                          <IconTrash size={16} />
                        </ActionIcon>
                      </Group>
                    </Table.Td>
                  </Table.Tr>
                ))}
              </Table.Tbody>
              </Table>
            </Table.ScrollContainer>
          )}
        </Stack>
      </Paper>
      {dialog !== undefined && <GroupDialog api={api} marinaId={marinaId} group={dialog.group} onClose={() => setDialog(undefined)} />}
      {removing !== undefined && (
        <ConfirmDialog
          title={t("harbour.groups.removeTitle", { code: removing.code })}
          text={t("harbour.groups.removeText")}
          confirm={t("harbour.groups.remove")}
          danger
          busy={remove.isPending}
          onConfirm={() =>
            remove.mutate(removing, {
              onSuccess: () => {
                notifications.show({ color: "green", message: t("harbour.groups.removed", { code: removing.code }) });
                setRemoving(undefined);
              },
              onError: (err) => {
                setRemoving(undefined);
                handleProblem(t, err, { onReload: () => void groups.refetch() });
              },
            })
          }
          onClose={() => setRemoving(undefined)}
        />
      )}
    </SimpleGrid>
  );
}
