// The fleet's editing dialogs: a boat, a skipper with the weekly hours, a price formula and an
// extra. Each opens empty for a new record or filled for an existing one, and shows the server's
// refusals on their fields.
import { ActionIcon, Button, Checkbox, Group, Modal, MultiSelect, NumberInput, Select, SimpleGrid, Stack, Text, TextInput, Textarea } from "@mantine/core";
import { useDebouncedValue } from "@mantine/hooks";
import { notifications } from "@mantine/notifications";
import { IconPlus, IconTrash } from "@tabler/icons-react";
import type { Api, Schemas } from "@vorlo/shared/api/client";
import { useActionKey } from "@vorlo/shared/api/idempotency";
import { handleProblem, problemOf } from "@vorlo/shared/ui/problems";
import { useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import {
  useCreateExtra,
  useCreateFormula,
  useCreateSkipper,
  useCreateUnit,
  useItemSearch,
  usePutSkipperHours,
  useUpdateExtra,
  useUpdateFormula,
  useUpdateSkipper,
  useUpdateUnit,
  useVesselSearch,
  usePutRentalSettings,
  type RentalExtra,
  type RentalFormula,
  type RentalSettings,
  type RentalSkipper,
  type RentalUnit,
} from "./api";
import { TIMES } from "./slots";
import { BandsTable, ChecklistTable, bandRows, bandsBody, checkRows, checklistBody } from "./SettingsLists";

interface Ctx {
  api: Api;
  marinaId: string;
  onClose: () => void;
}

const CATEGORIES = ["rib", "open", "cabin", "sail", "pedalo", "sup"] as const;
const FUELS = ["petrol", "diesel", "electric", "none"] as const;
const LICENCES = ["threshold", "always", "never"] as const;
const KINDS = ["hourly", "half_day", "day", "multi_day", "week"] as const;
const SKIPPER_MODES = ["none", "optional", "required"] as const;
const CHARGE_MODES = ["per_rental", "per_day"] as const;

const num = (v: number | string) => (typeof v === "number" ? v : undefined);
const cents = (v: number | string) => (typeof v === "number" ? Math.round(v * 100) : undefined);
const milli = (v: number | string) => (typeof v === "number" ? Math.round(v * 1000) : undefined);

function Dialog(props: { title: string; onClose: () => void; onSubmit: () => void; busy: boolean; submit: string; children: ReactNode; size?: string }) {
  const { t } = useTranslation();
  return (
    <Modal opened onClose={props.onClose} title={props.title} size={props.size ?? "lg"} closeButtonProps={{ "aria-label": t("common.close") }}>
      <form
        onSubmit={(e) => {
          e.preventDefault();
          props.onSubmit();
        }}
      >
        <Stack gap="sm">
          {props.children}
          <Group justify="flex-end">
            <Button variant="default" onClick={props.onClose}>
              {t("common.cancel")}
            </Button>
            <Button type="submit" loading={props.busy}>
              {props.submit}
            </Button>
          </Group>
        </Stack>
      </form>
    </Modal>
  );
}

/** A catalogue item chosen by code or name. */
function ItemField(props: { api: Api; marinaId: string; label: string; value: string | null; shown?: string; onChange: (v: string | null) => void; error?: string; required?: boolean }) {
  const { i18n } = useTranslation();
  const [search, setSearch] = useState("");
  const [q] = useDebouncedValue(search, 250);
  const items = useItemSearch(props.api, props.marinaId, q);
  const name = (n: { it?: string; en?: string }) => (i18n.language === "en" ? (n.en ?? n.it) : (n.it ?? n.en)) ?? "";
  const data = (items.data ?? []).map((x) => ({ value: x.id, label: `${x.code} · ${name(x.name)}` }));
  if (props.value && props.shown && !data.some((d) => d.value === props.value)) data.push({ value: props.value, label: props.shown });
  return (
    <Select
      label={props.label}
      data={data}
      value={props.value}
      onChange={props.onChange}
      searchable
      searchValue={search}
      onSearchChange={setSearch}
      filter={({ options }) => options}
      withAsterisk={props.required}
      error={props.error}
    />
  );
}

const UNIT_FIELDS = ["code", "vessel_id", "item_id", "category", "seats", "licence", "fuel_type", "tank_milli", "deposit_cents", "note", "sort"] as const;

export function UnitDialog({ api, marinaId, onClose, unit }: Ctx & { unit?: RentalUnit }) {
  const { t, i18n } = useTranslation();
  const sep = i18n.language === "it" ? "," : ".";
  const E = "rental.edit";
  const [f, setF] = useState({
    code: unit?.code ?? "",
    vessel: null as string | null,
    item: unit?.item_id ?? null,
    category: unit?.category ?? "rib",
    seats: (unit?.seats ?? 6) as number | string,
    licence: unit?.licence ?? "threshold",
    fuel: unit?.fuel_type ?? "petrol",
    tank: (unit ? unit.tank_milli / 1000 : "") as number | string,
    deposit: (unit ? unit.deposit_cents / 100 : "") as number | string,
    note: unit?.note ?? "",
  });
  const [errors, setErrors] = useState<Record<string, string>>({});
  const [vq, setVq] = useState("");
  const [dvq] = useDebouncedValue(vq, 250);
  const vessels = useVesselSearch(api, marinaId, dvq);
  const action = useActionKey();
  const create = useCreateUnit(api, marinaId, action);
  const update = useUpdateUnit(api, marinaId);
  const put = (p: Partial<typeof f>) => {
    setF({ ...f, ...p });
    setErrors({});
  };
  const submit = () => {
    const errs: Record<string, string> = {};
    if (!/^[A-Z0-9_-]{1,16}$/.test(f.code.trim())) errs.code = t(`${E}.codeRule`);
    if (!unit && f.vessel === null) errs.vessel_id = t("rental.edit.required");
    if (f.item === null) errs.item_id = t("rental.edit.required");
    setErrors(errs);
    if (Object.keys(errs).length > 0) return;
    const body = {
      code: f.code.trim(),
      item_id: f.item ?? undefined,
      category: f.category,
      seats: num(f.seats),
      licence: f.licence,
      fuel_type: f.fuel,
      tank_milli: milli(f.tank) ?? 0,
      deposit_cents: cents(f.deposit) ?? 0,
      note: f.note.trim(),
    };
    const done = {
      onSuccess: (u: RentalUnit) => {
        notifications.show({ color: "green", message: t(`${E}.unitSaved`, { code: u.code }) });
        onClose();
      },
      onError: (err: unknown) => handleProblem(t, err, { fields: UNIT_FIELDS, setFieldErrors: setErrors, onReload: onClose }),
    };
    if (unit) update.mutate({ unit, patch: body }, done);
    else create.mutate({ ...body, vessel_id: f.vessel ?? undefined }, done);
  };
  return (
    <Dialog title={unit ? t(`${E}.unitTitle`, { code: unit.code }) : t(`${E}.newUnit`)} onClose={onClose} onSubmit={submit} busy={create.isPending || update.isPending} submit={t("rental.edit.save")}>
      <SimpleGrid cols={{ base: 1, sm: 2 }}>
        <TextInput label={t("rental.fleet.code")} value={f.code} onChange={(e) => put({ code: e.currentTarget.value.toUpperCase() })} withAsterisk error={errors.code} maxLength={16} data-autofocus />
        {unit ? (
          <TextInput label={t("rental.fleet.vessel")} value={unit.vessel_name} readOnly disabled />
        ) : (
          <Select
            label={t("rental.fleet.vessel")}
            data={(vessels.data ?? []).map((v) => ({ value: v.id, label: v.name }))}
            value={f.vessel}
            onChange={(v) => put({ vessel: v })}
            searchable
            searchValue={vq}
            onSearchChange={setVq}
            filter={({ options }) => options}
            withAsterisk
            error={errors.vessel_id}
          />
        )}
        <ItemField api={api} marinaId={marinaId} label={t(`${E}.rentalItem`)} value={f.item} shown={unit ? t(`${E}.itemSet`) : undefined} onChange={(v) => put({ item: v })} error={errors.item_id} required />
        <Select label={t("rental.fleet.category")} data={CATEGORIES.map((c) => ({ value: c, label: t(`rental.categories.${c}`) }))} value={f.category} onChange={(v) => v && put({ category: v as typeof f.category })} allowDeselect={false} error={errors.category} />
        <NumberInput label={t("rental.fleet.seats")} value={f.seats} onChange={(v) => put({ seats: v })} min={1} max={99} allowDecimal={false} error={errors.seats} />
        <Select label={t("rental.fleet.licence")} data={LICENCES.map((c) => ({ value: c, label: t(`${E}.licences.${c}`) }))} value={f.licence} onChange={(v) => v && put({ licence: v as typeof f.licence })} allowDeselect={false} error={errors.licence} />
        <Select label={t(`${E}.fuel`)} data={FUELS.map((c) => ({ value: c, label: t(`${E}.fuels.${c}`) }))} value={f.fuel} onChange={(v) => v && put({ fuel: v as typeof f.fuel })} allowDeselect={false} error={errors.fuel_type} />
        <NumberInput label={t(`${E}.tank`)} value={f.tank} onChange={(v) => put({ tank: v })} min={0} decimalScale={1} decimalSeparator={sep} error={errors.tank_milli} />
        <NumberInput label={t(`${E}.deposit`)} value={f.deposit} onChange={(v) => put({ deposit: v })} min={0} decimalScale={2} decimalSeparator={sep} fixedDecimalScale prefix="€ " error={errors.deposit_cents} />
      </SimpleGrid>
      <Textarea label={t("rental.booking.note")} value={f.note} onChange={(e) => put({ note: e.currentTarget.value })} maxLength={500} autosize minRows={2} error={errors.note} />
    </Dialog>
  );
}

const SKIPPER_FIELDS = ["name", "phone", "email", "licence_expires_on"] as const;

type HoursRow = { weekday: number; from_slot: number; to_slot: number };

export function SkipperDialog({ api, marinaId, onClose, skipper }: Ctx & { skipper?: RentalSkipper }) {
  const { t } = useTranslation();
  const E = "rental.edit";
  const weekdays = t("rental.fleet.weekdays").split(",");
  const [f, setF] = useState({ name: skipper?.name ?? "", phone: skipper?.phone ?? "", email: skipper?.email ?? "", licence: skipper?.licence_expires_on ?? "", active: skipper?.active ?? true });
  const [hours, setHours] = useState<HoursRow[]>(() => (skipper?.hours ?? []).map((h) => ({ ...h })));
  const [errors, setErrors] = useState<Record<string, string>>({});
  const action = useActionKey();
  const create = useCreateSkipper(api, marinaId, action);
  const update = useUpdateSkipper(api, marinaId);
  const putHours = usePutSkipperHours(api, marinaId);
  // A new skipper whose hours were refused is kept: the next save updates it, not a second one.
  const [made, setMade] = useState<RentalSkipper>();
  const current = skipper ?? made;
  const put = (p: Partial<typeof f>) => {
    setF({ ...f, ...p });
    setErrors({});
  };
  const fail = (err: unknown) => handleProblem(t, err, { fields: [...SKIPPER_FIELDS, "hours", "hours.slots", "hours.weekday"], setFieldErrors: setErrors, onReload: onClose });
  // The hours go after the skipper itself, with the version its save answered.
  const saveHours = (s: RentalSkipper) => {
    if (!skipper) setMade(s);
    if (JSON.stringify(hours) === JSON.stringify(s.hours)) return done(s);
    putHours.mutate({ id: s.id, version: s.version, hours }, { onSuccess: done, onError: fail });
  };
  const done = (s: RentalSkipper) => {
    notifications.show({ color: "green", message: t(`${E}.skipperSaved`, { name: s.name }) });
    onClose();
  };
  const submit = () => {
    if (f.name.trim() === "") return setErrors({ name: t(`${E}.required`) });
    setErrors({});
    if (current) {
      update.mutate(
        {
          id: current.id,
          version: current.version,
          patch: { name: f.name.trim(), phone: f.phone.trim(), email: f.email.trim(), active: f.active, ...(f.licence ? { licence_expires_on: f.licence } : {}) },
        },
        { onSuccess: saveHours, onError: fail },
      );
    } else {
      create.mutate(
        { name: f.name.trim(), phone: f.phone.trim() || undefined, email: f.email.trim() || undefined, active: f.active, licence_expires_on: f.licence || undefined },
        { onSuccess: saveHours, onError: fail },
      );
    }
  };
  const hoursError = errors.hours ?? errors["hours.slots"] ?? errors["hours.weekday"];
  return (
    <Dialog
      title={skipper ? t(`${E}.skipperTitle`, { name: skipper.name }) : t(`${E}.newSkipper`)}
      onClose={onClose}
      onSubmit={submit}
      busy={create.isPending || update.isPending || putHours.isPending}
      submit={t("rental.edit.save")}
    >
      <SimpleGrid cols={{ base: 1, sm: 2 }}>
        <TextInput label={t("rental.fleet.name")} value={f.name} onChange={(e) => put({ name: e.currentTarget.value })} withAsterisk maxLength={80} error={errors.name} data-autofocus />
        <TextInput type="date" label={t(`${E}.licenceExpires`)} value={f.licence} onChange={(e) => put({ licence: e.currentTarget.value })} error={errors.licence_expires_on} />
        <TextInput type="tel" label={t("rental.booking.renterPhone")} value={f.phone} onChange={(e) => put({ phone: e.currentTarget.value })} maxLength={32} error={errors.phone} />
        <TextInput type="email" label={t("rental.booking.renterEmail")} value={f.email} onChange={(e) => put({ email: e.currentTarget.value })} error={errors.email} />
      </SimpleGrid>
      <Checkbox label={t(`${E}.skipperActive`)} checked={f.active} onChange={(e) => put({ active: e.currentTarget.checked })} />
      <Stack gap={6} role="group" aria-labelledby="skipper-hours">
        <Text fw={600} size="sm" id="skipper-hours">
          {t("rental.fleet.hours")}
        </Text>
        {hours.length === 0 && (
          <Text size="sm" c="gray.7">
            {t(`${E}.noHours`)}
          </Text>
        )}
        {hours.map((h, i) => (
          <Group key={i} gap="xs" wrap="nowrap" align="flex-end" data-testid="skipper-hours-row">
            <Select
              label={i === 0 ? t(`${E}.weekday`) : undefined}
              aria-label={t(`${E}.weekday`)}
              data={weekdays.map((w, n) => ({ value: String(n + 1), label: w }))}
              value={String(h.weekday)}
              onChange={(v) => v && setHours(hours.map((x, n) => (n === i ? { ...x, weekday: Number(v) } : x)))}
              allowDeselect={false}
              w={96}
            />
            <Select label={i === 0 ? t("rental.booking.from") : undefined} aria-label={t("rental.booking.from")} data={TIMES.slice(0, 48)} value={String(h.from_slot)} onChange={(v) => v && setHours(hours.map((x, n) => (n === i ? { ...x, from_slot: Number(v) } : x)))} allowDeselect={false} w={100} />
            <Select label={i === 0 ? t("rental.booking.to") : undefined} aria-label={t("rental.booking.to")} data={TIMES.slice(1)} value={String(h.to_slot)} onChange={(v) => v && setHours(hours.map((x, n) => (n === i ? { ...x, to_slot: Number(v) } : x)))} allowDeselect={false} w={100} />
            <ActionIcon variant="subtle" color="red" size="lg" mb={2} aria-label={t(`${E}.removeHours`, { n: i + 1 })} onClick={() => setHours(hours.filter((_, n) => n !== i))}>
              <IconTrash size={18} />
            </ActionIcon>
          </Group>
        ))}
        {hoursError && (
          <Text size="sm" c="red.9" role="alert">
            {hoursError}
          </Text>
        )}
        <Group>
          <Button
            variant="default"
            size="compact-sm"
            leftSection={<IconPlus size={14} />}
            onClick={() => {
              const last = hours[hours.length - 1];
              setHours([...hours, { weekday: last ? Math.min(7, last.weekday + 1) : 1, from_slot: last?.from_slot ?? 16, to_slot: last?.to_slot ?? 36 }]);
            }}
          >
            {t(`${E}.addHours`)}
          </Button>
        </Group>
      </Stack>
    </Dialog>
  );
}

const FORMULA_FIELDS = ["code", "kind", "name", "name.it", "name.en", "min_slots", "max_slots", "min_days", "max_days", "band_code", "skipper", "grace_minutes", "late_step_minutes", "categories"] as const;

export function FormulaDialog({ api, marinaId, onClose, formula, bands }: Ctx & { formula?: RentalFormula; bands: string[] }) {
  const { t, i18n } = useTranslation();
  const sep = i18n.language === "it" ? "," : ".";
  const E = "rental.edit";
  const [f, setF] = useState({
    code: formula?.code ?? "",
    kind: formula?.kind ?? "hourly",
    it: formula?.name.it ?? "",
    en: formula?.name.en ?? "",
    minHours: (formula ? formula.min_slots / 2 : 1) as number | string,
    maxHours: (formula?.max_slots ? formula.max_slots / 2 : "") as number | string,
    minDays: (formula?.min_days || "") as number | string,
    maxDays: (formula?.max_days || "") as number | string,
    band: formula?.band_code ?? null,
    skipper: formula?.skipper ?? "optional",
    grace: (formula?.grace_minutes ?? 15) as number | string,
    categories: formula?.categories ?? [],
    active: formula?.active ?? true,
  });
  const [errors, setErrors] = useState<Record<string, string>>({});
  const action = useActionKey();
  const create = useCreateFormula(api, marinaId, action);
  const update = useUpdateFormula(api, marinaId);
  const put = (p: Partial<typeof f>) => {
    setF({ ...f, ...p });
    setErrors({});
  };
  const hourly = f.kind === "hourly";
  const days = f.kind === "multi_day" || f.kind === "week";
  const submit = () => {
    const errs: Record<string, string> = {};
    if (!/^[A-Z0-9_-]{1,24}$/.test(f.code.trim())) errs.code = t(`${E}.formulaCodeRule`);
    if (f.it.trim() === "") errs["name.it"] = t(`${E}.required`);
    setErrors(errs);
    if (Object.keys(errs).length > 0) return;
    const body: Schemas["RentalFormulaPatch"] = {
      code: f.code.trim(),
      name: f.en.trim() ? { it: f.it.trim(), en: f.en.trim() } : { it: f.it.trim() },
      skipper: f.skipper,
      grace_minutes: num(f.grace) ?? 0,
      categories: f.categories,
      active: f.active,
      ...(hourly ? { min_slots: Math.round((num(f.minHours) ?? 0.5) * 2), max_slots: num(f.maxHours) !== undefined ? Math.round(num(f.maxHours)! * 2) : 0 } : {}),
      ...(days ? { min_days: num(f.minDays) ?? 0, max_days: num(f.maxDays) ?? 0 } : {}),
      ...(f.kind === "half_day" && f.band ? { band_code: f.band } : {}),
    };
    const done = {
      onSuccess: (x: RentalFormula) => {
        notifications.show({ color: "green", message: t(`${E}.formulaSaved`, { code: x.code }) });
        onClose();
      },
      onError: (err: unknown) => handleProblem(t, err, { fields: FORMULA_FIELDS, setFieldErrors: setErrors, onReload: onClose }),
    };
    if (formula) update.mutate({ id: formula.id, version: formula.version, patch: body }, done);
    else create.mutate({ ...body, kind: f.kind }, done);
  };
  return (
    <Dialog title={formula ? t(`${E}.formulaTitle`, { code: formula.code }) : t(`${E}.newFormula`)} onClose={onClose} onSubmit={submit} busy={create.isPending || update.isPending} submit={t("rental.edit.save")}>
      <SimpleGrid cols={{ base: 1, sm: 2 }}>
        <TextInput label={t("rental.fleet.code")} value={f.code} onChange={(e) => put({ code: e.currentTarget.value.toUpperCase() })} withAsterisk maxLength={24} error={errors.code} data-autofocus />
        <Select
          label={t("rental.fleet.kind")}
          data={KINDS.map((k) => ({ value: k, label: t(`rental.kinds.${k}`) }))}
          value={f.kind}
          onChange={(v) => v && put({ kind: v as typeof f.kind })}
          allowDeselect={false}
          disabled={formula !== undefined}
          description={formula ? t(`${E}.kindFixed`) : undefined}
          error={errors.kind}
        />
        <TextInput label={t(`${E}.nameIt`)} value={f.it} onChange={(e) => put({ it: e.currentTarget.value })} withAsterisk maxLength={80} error={errors["name.it"] ?? errors.name} />
        <TextInput label={t(`${E}.nameEn`)} value={f.en} onChange={(e) => put({ en: e.currentTarget.value })} maxLength={80} error={errors["name.en"]} />
        {hourly && (
          <>
            <NumberInput label={t(`${E}.minHours`)} value={f.minHours} onChange={(v) => put({ minHours: v })} min={0.5} max={24} step={0.5} decimalScale={1} decimalSeparator={sep} error={errors.min_slots} />
            <NumberInput label={t(`${E}.maxHours`)} value={f.maxHours} onChange={(v) => put({ maxHours: v })} min={0.5} max={24} step={0.5} decimalScale={1} decimalSeparator={sep} error={errors.max_slots} />
          </>
        )}
        {days && (
          <>
            <NumberInput label={t(`${E}.minDays`)} value={f.minDays} onChange={(v) => put({ minDays: v })} min={1} max={365} allowDecimal={false} error={errors.min_days} />
            <NumberInput label={t(`${E}.maxDays`)} value={f.maxDays} onChange={(v) => put({ maxDays: v })} min={1} max={365} allowDecimal={false} error={errors.max_days} />
          </>
        )}
        {f.kind === "half_day" && (
          <Select label={t(`${E}.band`)} data={bands} value={f.band} onChange={(v) => put({ band: v })} clearable error={errors.band_code} />
        )}
        <Select label={t("rental.fleet.skipper")} data={SKIPPER_MODES.map((m) => ({ value: m, label: t(`rental.skipperModes.${m}`) }))} value={f.skipper} onChange={(v) => v && put({ skipper: v as typeof f.skipper })} allowDeselect={false} error={errors.skipper} />
        <NumberInput label={t(`${E}.grace`)} value={f.grace} onChange={(v) => put({ grace: v })} min={0} max={120} allowDecimal={false} error={errors.grace_minutes} />
        <MultiSelect
          label={t(`${E}.categories`)}
          description={t(`${E}.categoriesHint`)}
          data={CATEGORIES.map((c) => ({ value: c, label: t(`rental.categories.${c}`) }))}
          value={f.categories}
          onChange={(v) => put({ categories: v })}
          error={errors.categories}
        />
      </SimpleGrid>
      <Checkbox label={t(`${E}.formulaActive`)} checked={f.active} onChange={(e) => put({ active: e.currentTarget.checked })} />
    </Dialog>
  );
}

const EXTRA_FIELDS = ["item_id", "charge_mode", "default_qty_milli", "max_qty_milli", "categories"] as const;

export function ExtraDialog({ api, marinaId, onClose, extra }: Ctx & { extra?: RentalExtra }) {
  const { t, i18n } = useTranslation();
  const sep = i18n.language === "it" ? "," : ".";
  const E = "rental.edit";
  const [f, setF] = useState({
    item: extra?.item_id ?? null,
    mode: extra?.charge_mode ?? "per_rental",
    qty: (extra ? extra.default_qty_milli / 1000 : 1) as number | string,
    max: (extra ? extra.max_qty_milli / 1000 : 1) as number | string,
    categories: extra?.categories ?? [],
    active: extra?.active ?? true,
  });
  const [errors, setErrors] = useState<Record<string, string>>({});
  const action = useActionKey();
  const create = useCreateExtra(api, marinaId, action);
  const update = useUpdateExtra(api, marinaId);
  const put = (p: Partial<typeof f>) => {
    setF({ ...f, ...p });
    setErrors({});
  };
  const shown = extra ? `${extra.item_code} · ${(i18n.language === "en" ? (extra.name.en ?? extra.name.it) : extra.name.it) ?? ""}` : undefined;
  const submit = () => {
    if (!extra && f.item === null) return setErrors({ item_id: t(`${E}.required`) });
    setErrors({});
    const body = { charge_mode: f.mode, default_qty_milli: milli(f.qty), max_qty_milli: milli(f.max), categories: f.categories, active: f.active };
    const done = {
      onSuccess: (x: RentalExtra) => {
        notifications.show({ color: "green", message: t(`${E}.extraSaved`, { code: x.item_code }) });
        onClose();
      },
      onError: (err: unknown) => handleProblem(t, err, { fields: EXTRA_FIELDS, setFieldErrors: setErrors, onReload: onClose }),
    };
    if (extra) update.mutate({ id: extra.id, version: extra.version, patch: body }, done);
    else create.mutate({ ...body, item_id: f.item ?? undefined }, done);
  };
  return (
    <Dialog title={extra ? t(`${E}.extraTitle`, { code: extra.item_code }) : t(`${E}.newExtra`)} onClose={onClose} onSubmit={submit} busy={create.isPending || update.isPending} submit={t("rental.edit.save")} size="md">
      {extra ? (
        <TextInput label={t(`${E}.extraItem`)} value={shown} readOnly disabled />
      ) : (
        <ItemField api={api} marinaId={marinaId} label={t(`${E}.extraItem`)} value={f.item} onChange={(v) => put({ item: v })} error={errors.item_id} required />
      )}
      <SimpleGrid cols={{ base: 1, sm: 3 }}>
        <Select label={t("rental.fleet.chargeMode")} data={CHARGE_MODES.map((m) => ({ value: m, label: t(`rental.chargeModes.${m}`) }))} value={f.mode} onChange={(v) => v && put({ mode: v as typeof f.mode })} allowDeselect={false} error={errors.charge_mode} />
        <NumberInput label={t(`${E}.defaultQty`)} value={f.qty} onChange={(v) => put({ qty: v })} min={0} decimalScale={3} decimalSeparator={sep} error={errors.default_qty_milli} />
        <NumberInput label={t(`${E}.maxQty`)} value={f.max} onChange={(v) => put({ max: v })} min={0} decimalScale={3} decimalSeparator={sep} error={errors.max_qty_milli} />
      </SimpleGrid>
      <MultiSelect
        label={t(`${E}.categories`)}
        description={t(`${E}.categoriesHint`)}
        data={CATEGORIES.map((c) => ({ value: c, label: t(`rental.categories.${c}`) }))}
        value={f.categories}
        onChange={(v) => put({ categories: v })}
        error={errors.categories}
      />
      <Checkbox label={t(`${E}.extraActive`)} checked={f.active} onChange={(e) => put({ active: e.currentTarget.checked })} />
    </Dialog>
  );
}

const SETTINGS_FIELDS = [
  "open_from_slot",
  "open_to_slot",
  "buffer_slots",
  "desk_hold_minutes",
  "no_show_after_minutes",
  "licence_threshold_kw_milli",
  "checkout_min_photos",
  "checkin_min_photos",
  "deposit_modes",
  "identity_retention_days",
  "open_window",
  "band_code",
  "bands",
  "bands.code",
  "bands.label",
  "checklist",
  "checklist.key",
  "checklist.label",
  "checklist.categories",
] as const;
const DEPOSIT_MODES = ["cash", "card_pos", "preauth"] as const;

/** The rental day, its half-day bands, the hand-over checklist and the desk's rules; the items go back as they are. */
export function SettingsDialog({ api, marinaId, onClose, settings }: Ctx & { settings: RentalSettings }) {
  const { t } = useTranslation();
  const E = "rental.edit";
  const [f, setF] = useState({
    from: String(settings.open_from_slot),
    to: String(settings.open_to_slot),
    buffer: settings.buffer_slots * 30 as number | string,
    hold: settings.desk_hold_minutes as number | string,
    noShow: settings.no_show_after_minutes as number | string,
    licenceKw: settings.licence_threshold_kw_milli / 1000 as number | string,
    photosOut: settings.checkout_min_photos as number | string,
    photosIn: settings.checkin_min_photos as number | string,
    modes: settings.deposit_modes as string[],
    retention: settings.identity_retention_days as number | string,
  });
  const [bands, setBands] = useState(() => bandRows(settings.bands));
  const [checklist, setChecklist] = useState(() => checkRows(settings.checklist));
  const [errors, setErrors] = useState<Record<string, string>>({});
  const save = usePutRentalSettings(api, marinaId);
  const put = (p: Partial<typeof f>) => {
    setF({ ...f, ...p });
    setErrors({});
  };
  const submit = () => {
    const errs: Record<string, string> = {};
    if (Number(f.to) <= Number(f.from)) errs.open_to_slot = t(`${E}.openOrder`);
    if (f.modes.length === 0) errs.deposit_modes = t(`${E}.required`);
    if (bands.some((b) => b.to <= b.from)) errs.bands = t(`${E}.bandOrder`);
    if (bands.some((b) => b.code.trim() === "" || b.it.trim() === "")) errs["bands.code"] = t(`${E}.bandRequired`);
    if (checklist.some((c) => c.key.trim() === "" || c.it.trim() === "")) errs["checklist.key"] = t(`${E}.checkRequired`);
    setErrors(errs);
    if (Object.keys(errs).length > 0) return;
    // The server replaces every setting: the ones not on the form go back as they were read.
    const rest: Partial<RentalSettings> = { ...settings };
    delete rest.version;
    delete rest.preauth_available;
    save.mutate(
      {
        version: settings.version,
        body: {
          ...rest,
          open_from_slot: Number(f.from),
          open_to_slot: Number(f.to),
          buffer_slots: Math.round((num(f.buffer) ?? 0) / 30),
          desk_hold_minutes: num(f.hold),
          no_show_after_minutes: num(f.noShow),
          licence_threshold_kw_milli: milli(f.licenceKw),
          checkout_min_photos: num(f.photosOut),
          checkin_min_photos: num(f.photosIn),
          deposit_modes: f.modes,
          identity_retention_days: num(f.retention),
          bands: bandsBody(bands),
          checklist: checklistBody(checklist),
        },
      },
      {
        onSuccess: () => {
          notifications.show({ color: "green", message: t(`${E}.settingsSaved`) });
          onClose();
        },
        onError: (err) => {
          // Two bands closer than the buffer come back without a field: they belong under the bands.
          if (problemOf(err).type === "band_gap_lt_buffer") return setErrors({ bands: t(`${E}.bandGap`, { minutes: (num(f.buffer) ?? 0) }) });
          const p = handleProblem(t, err, { fields: SETTINGS_FIELDS, setFieldErrors: setErrors, onReload: onClose });
          if (p.errors?.some((e) => e.field === "bands" && e.code === "in_use")) setErrors((prev) => ({ ...prev, bands: t(`${E}.bandInUse`) }));
        },
      },
    );
  };
  return (
    <Dialog title={t(`${E}.settingsTitle`)} onClose={onClose} onSubmit={submit} busy={save.isPending} submit={t("rental.edit.save")} size="xl">
      <SimpleGrid cols={{ base: 2, sm: 3 }}>
        <Select label={t(`${E}.openFrom`)} data={TIMES.slice(0, 48)} value={f.from} onChange={(v) => v && put({ from: v })} allowDeselect={false} error={errors.open_from_slot} data-autofocus />
        <Select label={t(`${E}.openTo`)} data={TIMES.slice(1)} value={f.to} onChange={(v) => v && put({ to: v })} allowDeselect={false} error={errors.open_to_slot} />
        <NumberInput label={t(`${E}.bufferMinutes`)} value={f.buffer} onChange={(v) => put({ buffer: v })} min={0} max={240} step={30} allowDecimal={false} error={errors.buffer_slots} />
        <NumberInput label={t(`${E}.holdMinutes`)} value={f.hold} onChange={(v) => put({ hold: v })} min={5} max={1440} allowDecimal={false} error={errors.desk_hold_minutes} />
        <NumberInput label={t(`${E}.noShowMinutes`)} value={f.noShow} onChange={(v) => put({ noShow: v })} min={0} max={1440} allowDecimal={false} error={errors.no_show_after_minutes} />
        <NumberInput label={t(`${E}.licenceKw`)} value={f.licenceKw} onChange={(v) => put({ licenceKw: v })} min={1} max={10000} allowDecimal={false} error={errors.licence_threshold_kw_milli} />
        <NumberInput label={t(`${E}.photosOut`)} value={f.photosOut} onChange={(v) => put({ photosOut: v })} min={0} max={10} allowDecimal={false} error={errors.checkout_min_photos} />
        <NumberInput label={t(`${E}.photosIn`)} value={f.photosIn} onChange={(v) => put({ photosIn: v })} min={0} max={10} allowDecimal={false} error={errors.checkin_min_photos} />
        <NumberInput label={t(`${E}.retentionDays`)} value={f.retention} onChange={(v) => put({ retention: v })} min={30} max={3650} allowDecimal={false} error={errors.identity_retention_days} />
      </SimpleGrid>
      <MultiSelect
        label={t("rental.fleet.depositModes")}
        data={DEPOSIT_MODES.map((m) => ({ value: m, label: t(`rental.depositModes.${m}`) }))}
        value={f.modes}
        onChange={(v) => put({ modes: v })}
        withAsterisk
        error={errors.deposit_modes}
      />
      {errors.open_window && (
        <Text size="sm" c="red.9" role="alert">
          {t(`${E}.openWindow`)}
        </Text>
      )}
      <BandsTable
        rows={bands}
        onChange={(rows) => {
          setBands(rows);
          setErrors({});
        }}
        errors={[errors.bands, errors["bands.code"], errors["bands.label"], errors.band_code]}
      />
      <ChecklistTable
        rows={checklist}
        onChange={(rows) => {
          setChecklist(rows);
          setErrors({});
        }}
        errors={[errors.checklist, errors["checklist.key"], errors["checklist.label"], errors["checklist.categories"]]}
      />
    </Dialog>
  );
}
