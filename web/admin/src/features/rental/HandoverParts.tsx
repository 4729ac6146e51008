// The pieces both hand-overs use on the dock: what is still missing, the checklist with fuel and
// engine hours, photos from the phone's camera. Large touch targets; each part saves on its own.
import { Button, Checkbox, FileButton, Group, Paper, Select, Stack, Text, TextInput, Textarea, Title } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import { IconCamera } from "@tabler/icons-react";
import type { Api } from "@vorlo/shared/api/client";
import { formatQuantity } from "@vorlo/shared/format/money";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { useEffect, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { useSaveChecklist, useUploadPhoto, type FileKind, type Handover, type Phase, type RentalSettings, type RentalUnit } from "./api";
import { Tag } from "./common";
import { parseMilli } from "./slots";

/** One numbered part of a hand-over, with whether the server still misses it. */
export function Step(props: { n: number; title: string; done?: boolean; children: ReactNode; id: string }) {
  const { t } = useTranslation();
  return (
    <Paper withBorder p="sm" radius="md" component="section" aria-labelledby={props.id}>
      <Stack gap="sm">
        <Group justify="space-between" wrap="nowrap" gap="xs">
          <Title order={2} size="h4" id={props.id}>
            {props.n}. {props.title}
          </Title>
          {props.done !== undefined && (
            <Tag colour={props.done ? "teal" : "orange"}>{t(props.done ? "rental.handover.done" : "rental.handover.todo")}</Tag>
          )}
        </Group>
        {props.children}
      </Stack>
    </Paper>
  );
}

export function MissingList({ handover }: { handover: Handover }) {
  const { t } = useTranslation();
  const ready = handover.missing.length === 0;
  return (
    <Paper withBorder p="sm" radius="md" role="status" style={{ borderLeft: `6px solid var(--mantine-color-${ready ? "teal" : "orange"}-7)` }}>
      <Text fw={700}>{t(ready ? "rental.handover.ready" : "rental.handover.missingTitle")}</Text>
      <Text size="sm">{ready ? t("rental.handover.readyBody") : handover.missing.map((m) => t(`rental.missing.${m}`)).join(", ")}</Text>
    </Paper>
  );
}

const EIGHTHS = Array.from({ length: 9 }, (_, i) => ({ value: String(i), label: `${i}/8` }));

export function ChecklistPart(props: {
  api: Api;
  marinaId: string;
  bookingId: string;
  phase: Phase;
  handover: Handover;
  settings: RentalSettings;
  unit: RentalUnit | undefined;
  locked: boolean;
}) {
  const { t, i18n } = useTranslation();
  const category = props.unit?.category;
  const items = props.settings.checklist.filter((c) => c.categories.length === 0 || (category !== undefined && c.categories.includes(category)));
  const fuel = props.unit?.fuel_type ?? "petrol";
  const h = props.handover;
  const [ok, setOk] = useState<Record<string, boolean>>({});
  const [eighths, setEighths] = useState<string | null>(null);
  const [hours, setHours] = useState("");
  const [refuel, setRefuel] = useState("");
  const [notes, setNotes] = useState("");
  const [errors, setErrors] = useState<Record<string, string>>({});
  const [dirty, setDirty] = useState(false);
  const save = useSaveChecklist(props.api, props.marinaId, props.bookingId, props.phase);
  // The form shows the saved draft, and follows it (a photo, another phone) until the hand typed
  // something: then what was typed stays until it is saved.
  useEffect(() => {
    if (dirty) return;
    setOk(Object.fromEntries(h.checklist.map((c) => [c.key, c.ok])));
    setEighths(h.fuel_eighths !== undefined ? String(h.fuel_eighths) : null);
    setHours(h.engine_hours_milli !== undefined ? formatQuantity(h.engine_hours_milli, "en-US").replace(/,/g, "") : "");
    setRefuel(h.refuel_milli !== undefined ? formatQuantity(h.refuel_milli, "en-US").replace(/,/g, "") : "");
    setNotes(h.notes);
  }, [dirty, h.version, h.checklist, h.fuel_eighths, h.engine_hours_milli, h.refuel_milli, h.notes]);

  const label = (l: { it?: string; en?: string }) => (i18n.language === "en" ? (l.en ?? l.it) : (l.it ?? l.en)) ?? "";
  const submit = () => {
    const errs: Record<string, string> = {};
    const engine = hours.trim() === "" ? undefined : parseMilli(hours);
    const litres = refuel.trim() === "" ? undefined : parseMilli(refuel);
    if (hours.trim() !== "" && engine === undefined) errs.engine_hours_milli = t("rental.handover.numberInvalid");
    if (refuel.trim() !== "" && litres === undefined) errs.refuel_milli = t("rental.handover.numberInvalid");
    setErrors(errs);
    if (Object.keys(errs).length > 0) return;
    save.mutate(
      {
        items: items.map((c) => ({ key: c.key, ok: ok[c.key] === true })),
        fuel_eighths: eighths === null ? undefined : Number(eighths),
        engine_hours_milli: engine,
        refuel_milli: litres,
        notes: notes.trim(),
      },
      {
        onSuccess: () => {
          setDirty(false);
          notifications.show({ color: "green", message: t("rental.handover.checklistSaved") });
        },
        onError: (err) => handleProblem(t, err, { fields: ["fuel_eighths", "engine_hours_milli", "refuel_milli", "notes", "items.key"], setFieldErrors: setErrors }),
      },
    );
  };
  return (
    <Stack
      gap="sm"
      component="form"
      onSubmit={(e: React.FormEvent) => {
        e.preventDefault();
        submit();
      }}
    >
      {items.length > 0 && (
        <Stack gap={10} role="group" aria-label={t("rental.handover.checklist")}>
          {items.map((c) => (
            <Checkbox key={c.key} size="md" label={label(c.label) || c.key} checked={ok[c.key] === true} onChange={(e) => {
                setDirty(true);
                setOk({ ...ok, [c.key]: e.currentTarget.checked });
              }} disabled={props.locked} />
          ))}
        </Stack>
      )}
      <Group grow align="flex-start" gap="sm" wrap="wrap">
        {(fuel === "petrol" || fuel === "diesel") && (
          <Select label={t("rental.handover.fuel")} data={EIGHTHS} value={eighths}
            onChange={(v) => {
              setDirty(true);
              setEighths(v);
            }} error={errors.fuel_eighths} size="md" disabled={props.locked} withAsterisk />
        )}
        {fuel !== "none" && (
          <TextInput
            label={t("rental.handover.engineHours")}
            inputMode="decimal"
            value={hours}
            onChange={(e) => {
              setDirty(true);
              setHours(e.currentTarget.value);
            }}
            error={errors.engine_hours_milli}
            size="md"
            disabled={props.locked}
            withAsterisk
          />
        )}
        {props.phase === "checkin" && fuel !== "none" && fuel !== "electric" && (
          <TextInput label={t("rental.handover.refuel")} inputMode="decimal" value={refuel} onChange={(e) => {
              setDirty(true);
              setRefuel(e.currentTarget.value);
            }} error={errors.refuel_milli} size="md" disabled={props.locked} />
        )}
      </Group>
      {props.unit !== undefined && fuel !== "none" && (
        <Text size="xs" c="gray.7">
          {t("rental.handover.engineHoursLast", { hours: formatQuantity(props.unit.engine_hours_milli, i18n.language === "en" ? "en-GB" : "it-IT") })}
        </Text>
      )}
      <Textarea label={t("rental.handover.notes")} value={notes} onChange={(e) => {
          setDirty(true);
          setNotes(e.currentTarget.value);
        }} error={errors.notes} autosize minRows={2} disabled={props.locked} />
      {!props.locked && (
        <Button type="submit" size="md" loading={save.isPending} fullWidth>
          {t("rental.handover.saveChecklist")}
        </Button>
      )}
    </Stack>
  );
}

/** A phone photo made smaller before it travels (at most 1600 px on its long side, JPEG). */
async function shrink(file: File): Promise<Blob> {
  try {
    const bitmap = await createImageBitmap(file);
    const scale = Math.min(1, 1600 / Math.max(bitmap.width, bitmap.height));
    if (scale === 1 && file.size < 2_000_000) return file;
    const canvas = document.createElement("canvas");
    canvas.width = Math.round(bitmap.width * scale);
    canvas.height = Math.round(bitmap.height * scale);
    canvas.getContext("2d")?.drawImage(bitmap, 0, 0, canvas.width, canvas.height);
    const blob = await new Promise<Blob | null>((r) => canvas.toBlob(r, "image/jpeg", 0.85));
    return blob ?? file;
  } catch {
    return file;
  }
}

export function PhotoButton(props: {
  api: Api;
  marinaId: string;
  bookingId: string;
  phase: Phase;
  kind: FileKind;
  damageId?: string;
  label: string;
  disabled?: boolean;
}) {
  const { t } = useTranslation();
  const upload = useUploadPhoto(props.api, props.marinaId, props.bookingId, props.phase);
  const send = async (file: File | null) => {
    if (file === null) return;
    const blob = await shrink(file);
    upload.mutate(
      { file: blob, kind: props.kind, damageId: props.damageId },
      {
        onSuccess: () => notifications.show({ color: "green", message: t("rental.handover.photoSaved") }),
        onError: (err) => handleProblem(t, err),
      },
    );
  };
  return (
    <FileButton onChange={(f) => void send(f)} accept="image/jpeg,image/png" capture="environment" disabled={props.disabled}>
      {(p) => (
        <Button {...p} variant="default" size="md" leftSection={<IconCamera size={18} />} loading={upload.isPending} disabled={props.disabled}>
          {props.label}
        </Button>
      )}
    </FileButton>
  );
}

export function PhotosPart(props: { api: Api; marinaId: string; bookingId: string; phase: Phase; handover: Handover; min: number; locked: boolean }) {
  const { t } = useTranslation();
  const boat = props.handover.files.filter((f) => f.kind === "boat").length;
  return (
    <Stack gap="xs">
      <Text size="sm" aria-live="polite">
        {t("rental.handover.photoCount", { count: boat, min: props.min })}
      </Text>
      {!props.locked && <PhotoButton {...props} kind="boat" label={t("rental.handover.takePhoto")} />}
    </Stack>
  );
}
