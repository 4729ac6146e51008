// The two lists inside the rental settings: the half-day bands (a code, a label in two languages,
// from and to) and the hand-over checklist (a key, a label, the boat types it applies to). Each is
// a table whose rows are edited in place, added at the foot and taken out one by one; the whole
// settings record is saved at once, so the lists only change the dialog's state.
import { ActionIcon, Button, Group, MultiSelect, Select, Stack, Table, Text, TextInput, VisuallyHidden } from "@mantine/core";
import { IconPlus, IconTrash } from "@tabler/icons-react";
import { useTranslation } from "react-i18next";
import type { Schemas } from "@vorlo/shared/api/client";
import { TIMES } from "./slots";

export type BandRow = { code: string; it: string; en: string; from: number; to: number };
export type CheckRow = { key: string; it: string; en: string; categories: string[] };

const CATEGORIES = ["rib", "open", "cabin", "sail", "pedalo", "sup"] as const;

export const bandRows = (bands: Schemas["RentalBand"][]): BandRow[] =>
  bands.map((b) => ({ code: b.code, it: b.label.it ?? "", en: b.label.en ?? "", from: b.from_slot, to: b.to_slot }));

export const checkRows = (items: Schemas["RentalChecklistTemplateItem"][]): CheckRow[] =>
  items.map((c) => ({ key: c.key, it: c.label.it ?? "", en: c.label.en ?? "", categories: [...c.categories] }));

const label = (it: string, en: string) => (en.trim() ? { it: it.trim(), en: en.trim() } : { it: it.trim() });

export const bandsBody = (rows: BandRow[]): Schemas["RentalBand"][] =>
  rows.map((r) => ({ code: r.code.trim(), label: label(r.it, r.en), from_slot: r.from, to_slot: r.to }));

export const checklistBody = (rows: CheckRow[]): Schemas["RentalChecklistTemplateItem"][] =>
  rows.map((r) => ({ key: r.key.trim(), label: label(r.it, r.en), categories: r.categories }));

/** The errors the server and the form name for one list, joined under its table. */
function ListError({ errors, id }: { errors: (string | undefined)[]; id: string }) {
  const shown = errors.filter((e): e is string => !!e);
  if (shown.length === 0) return null;
  return (
    <Text size="sm" c="red.9" role="alert" id={id}>
      {shown.join(" ")}
    </Text>
  );
}

function Head({ id, title, hint }: { id: string; title: string; hint: string }) {
  return (
    <Group gap="xs" align="baseline">
      <Text fw={600} size="sm" id={id}>
        {title}
      </Text>
      <Text size="xs" c="gray.7">
        {hint}
      </Text>
    </Group>
  );
}

export function BandsTable(props: { rows: BandRow[]; onChange: (rows: BandRow[]) => void; errors: (string | undefined)[] }) {
  const { t } = useTranslation();
  const E = "rental.edit";
  const set = (i: number, p: Partial<BandRow>) => props.onChange(props.rows.map((r, n) => (n === i ? { ...r, ...p } : r)));
  const name = (r: BandRow, i: number) => r.code.trim() || String(i + 1);
  return (
    <Stack gap={6} role="group" aria-labelledby="settings-bands">
      <Head id="settings-bands" title={t("rental.fleet.bands")} hint={t(`${E}.bandsHint`)} />
      <Table.ScrollContainer minWidth={700} type="native">
        <Table aria-labelledby="settings-bands" verticalSpacing={4} horizontalSpacing={6} withRowBorders={false}>
          <Table.Thead>
            <Table.Tr>
              <Table.Th w={120}>{t("rental.fleet.code")}</Table.Th>
              <Table.Th>{t(`${E}.labelIt`)}</Table.Th>
              <Table.Th>{t(`${E}.labelEn`)}</Table.Th>
              <Table.Th w={116}>{t("rental.booking.from")}</Table.Th>
              <Table.Th w={116}>{t("rental.booking.to")}</Table.Th>
              <Table.Th w={40}>
                <VisuallyHidden>{t(`${E}.remove`)}</VisuallyHidden>
              </Table.Th>
            </Table.Tr>
          </Table.Thead>
          <Table.Tbody>
            {props.rows.map((r, i) => (
              <Table.Tr key={i} data-testid="band-row">
                <Table.Td>
                  <TextInput aria-label={t(`${E}.bandCode`, { n: i + 1 })} value={r.code} onChange={(e) => set(i, { code: e.currentTarget.value.toLowerCase() })} maxLength={16} />
                </Table.Td>
                <Table.Td>
                  <TextInput aria-label={t(`${E}.bandLabelIt`, { band: name(r, i) })} value={r.it} onChange={(e) => set(i, { it: e.currentTarget.value })} maxLength={40} />
                </Table.Td>
                <Table.Td>
                  <TextInput aria-label={t(`${E}.bandLabelEn`, { band: name(r, i) })} value={r.en} onChange={(e) => set(i, { en: e.currentTarget.value })} maxLength={40} />
                </Table.Td>
                <Table.Td>
                  <Select aria-label={t(`${E}.bandFrom`, { band: name(r, i) })} data={TIMES.slice(0, 48)} value={String(r.from)} onChange={(v) => v && set(i, { from: Number(v) })} allowDeselect={false} />
                </Table.Td>
                <Table.Td>
                  <Select aria-label={t(`${E}.bandTo`, { band: name(r, i) })} data={TIMES.slice(1)} value={String(r.to)} onChange={(v) => v && set(i, { to: Number(v) })} allowDeselect={false} />
                </Table.Td>
                <Table.Td>
                  <ActionIcon variant="subtle" color="red" size="lg" aria-label={t(`${E}.removeBand`, { band: name(r, i) })} onClick={() => props.onChange(props.rows.filter((_, n) => n !== i))}>
                    <IconTrash size={18} />
                  </ActionIcon>
                </Table.Td>
              </Table.Tr>
            ))}
          </Table.Tbody>
        </Table>
      </Table.ScrollContainer>
      <ListError errors={props.errors} id="settings-bands-error" />
      <Group>
        <Button
          variant="default"
          size="compact-sm"
          leftSection={<IconPlus size={14} />}
          disabled={props.rows.length >= 4}
          onClick={() => {
            const last = props.rows[props.rows.length - 1];
            const from = last ? Math.min(46, last.to + 2) : 16;
            props.onChange([...props.rows, { code: "", it: "", en: "", from, to: Math.min(48, from + 4) }]);
          }}
        >
          {t(`${E}.addBand`)}
        </Button>
      </Group>
    </Stack>
  );
}

export function ChecklistTable(props: { rows: CheckRow[]; onChange: (rows: CheckRow[]) => void; errors: (string | undefined)[] }) {
  const { t } = useTranslation();
  const E = "rental.edit";
  const set = (i: number, p: Partial<CheckRow>) => props.onChange(props.rows.map((r, n) => (n === i ? { ...r, ...p } : r)));
  const name = (r: CheckRow, i: number) => r.key.trim() || String(i + 1);
  const categories = CATEGORIES.map((c) => ({ value: c, label: t(`rental.categories.${c}`) }));
  return (
    <Stack gap={6} role="group" aria-labelledby="settings-checklist">
      <Head id="settings-checklist" title={t("rental.fleet.checklist")} hint={t(`${E}.checklistHint`)} />
      <Table.ScrollContainer minWidth={700} type="native">
        <Table aria-labelledby="settings-checklist" verticalSpacing={4} horizontalSpacing={6} withRowBorders={false}>
          <Table.Thead>
            <Table.Tr>
              <Table.Th w={140}>{t(`${E}.checkKey`)}</Table.Th>
              <Table.Th>{t(`${E}.labelIt`)}</Table.Th>
              <Table.Th>{t(`${E}.labelEn`)}</Table.Th>
              <Table.Th w={200}>{t(`${E}.categories`)}</Table.Th>
              <Table.Th w={40}>
                <VisuallyHidden>{t(`${E}.remove`)}</VisuallyHidden>
              </Table.Th>
            </Table.Tr>
          </Table.Thead>
          <Table.Tbody>
            {props.rows.map((r, i) => (
              <Table.Tr key={i} data-testid="check-row">
                <Table.Td>
                  <TextInput aria-label={t(`${E}.checkKeyOf`, { n: i + 1 })} value={r.key} onChange={(e) => set(i, { key: e.currentTarget.value.toLowerCase() })} maxLength={32} />
                </Table.Td>
                <Table.Td>
                  <TextInput aria-label={t(`${E}.checkLabelIt`, { key: name(r, i) })} value={r.it} onChange={(e) => set(i, { it: e.currentTarget.value })} maxLength={80} />
                </Table.Td>
                <Table.Td>
                  <TextInput aria-label={t(`${E}.checkLabelEn`, { key: name(r, i) })} value={r.en} onChange={(e) => set(i, { en: e.currentTarget.value })} maxLength={80} />
                </Table.Td>
                <Table.Td>
                  <MultiSelect
                    aria-label={t(`${E}.checkCategories`, { key: name(r, i) })}
                    placeholder={r.categories.length === 0 ? t(`${E}.allTypes`) : undefined}
                    data={categories}
                    value={r.categories}
                    onChange={(v) => set(i, { categories: v })}
                  />
                </Table.Td>
                <Table.Td>
                  <ActionIcon variant="subtle" color="red" size="lg" aria-label={t(`${E}.removeCheck`, { key: name(r, i) })} onClick={() => props.onChange(props.rows.filter((_, n) => n !== i))}>
                    <IconTrash size={18} />
                  </ActionIcon>
                </Table.Td>
              </Table.Tr>
            ))}
          </Table.Tbody>
        </Table>
      </Table.ScrollContainer>
      <ListError errors={props.errors} id="settings-checklist-error" />
      <Group>
        <Button
          variant="default"
          size="compact-sm"
          leftSection={<IconPlus size={14} />}
          disabled={props.rows.length >= 30}
          onClick={() => props.onChange([...props.rows, { key: "", it: "", en: "", categories: [] }])}
        >
          {t(`${E}.addCheck`)}
        </Button>
      </Group>
    </Stack>
  );
}
