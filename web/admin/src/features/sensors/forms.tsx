// The forms of the sensor register: a device (the berth, area stretch or pedestal it watches, what it is, the gateway or
// source it reports through), a gateway's name and kind, and a source with its driver's settings.
// A new device's first key comes back once and is shown once; a source's stored secret values are
// never shown, so a new configuration replaces the whole stored one.
import { Button, Checkbox, Group, Modal, NumberInput, PasswordInput, SegmentedControl, Select, Stack, Text, TextInput } from "@mantine/core";
import { useDebouncedValue, useMediaQuery } from "@mantine/hooks";
import { useForm } from "@mantine/form";
import { notifications } from "@mantine/notifications";
import type { Api, Schemas } from "@vorlo/shared/api/client";
import { useActionKey } from "@vorlo/shared/api/idempotency";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { useState, type CSSProperties } from "react";
import { useTranslation } from "react-i18next";
import { useBerthSearch, useGateways, useSaveDevice, useSaveSource, useSensorPlaces, useSources, useUpdateGateway, type SensorDevice, type SensorGateway, type SensorSource } from "./api";
import { PLACE_TYPES, placeValuesOf, placementChange, placementOf, pointChange, pointError, pointValuesOf, segmentError, type PlaceValues, type PointValues } from "./placement";

export const SENSOR_KINDS = ["ultrasonic", "radar", "magnetometer", "infrared", "camera", "other"] as const;
export const GATEWAY_KINDS = ["lorawan", "nbiot", "mqtt_bridge", "other"] as const;
/** Mantine's error red falls short of AA contrast on white; the forms' errors use a darker shade. */
const CONTRAST = { "--mantine-color-error": "var(--mantine-color-red-9)" } as CSSProperties;

function BerthPicker(props: { api: Api; marinaId: string; value: string; valueName?: string; onChange: (id: string) => void; error?: React.ReactNode; disabled?: boolean }) {
  const { t } = useTranslation();
  const [search, setSearch] = useState("");
  const [q] = useDebouncedValue(search, 250);
  const found = useBerthSearch(props.api, props.marinaId, q);
  const options = (found.data?.items ?? []).map((b) => ({ value: b.id, label: b.code }));
  if (props.value !== "" && !options.some((o) => o.value === props.value)) options.unshift({ value: props.value, label: props.valueName ?? props.value });
  return (
    <Select
      label={t("sensors.form.berth")}
      withAsterisk
      searchable
      data={options}
      value={props.value || null}
      onChange={(v) => props.onChange(v ?? "")}
      searchValue={search}
      onSearchChange={setSearch}
      filter={({ options: o }) => o}
      placeholder={t("sensors.form.berthSearch")}
      nothingFoundMessage={t("sensors.form.noBerth")}
      error={props.error}
      disabled={props.disabled}
      comboboxProps={{ withinPortal: true }}
    />
  );
}

interface DeviceValues extends PlaceValues, PointValues {
  code: string;
  external_id: string;
  kind: string;
  link: string;
  model: string;
  firmware: string;
  active: boolean;
}

/** The gateway or source a device reports through, as one choice: "g:<id>", "s:<id>" or none. */
export function linkOf(d: { gateway_id?: string; source_id?: string } | undefined): string {
  return d?.gateway_id ? `g:${d.gateway_id}` : d?.source_id ? `s:${d.source_id}` : "";
}
export function bindingOf(link: string): { gateway_id?: string; source_id?: string } {
  if (link.startsWith("g:")) return { gateway_id: link.slice(2) };
  if (link.startsWith("s:")) return { source_id: link.slice(2) };
  return {};
}

/** A new device (`device` undefined) or a change of one. */
export function DeviceForm(props: { api: Api; marinaId: string; opened: boolean; device?: SensorDevice; onClose: () => void; onKey: (code: string, key: string) => void }) {
  const { t, i18n } = useTranslation();
  const sep = i18n.language.startsWith("it") ? "," : ".";
  // Three choices side by side do not fit a phone's dialog.
  const narrow = useMediaQuery("(max-width: 30em)") ?? false;
  const action = useActionKey();
  const save = useSaveDevice(props.api, props.marinaId, action);
  const gateways = useGateways(props.api, props.marinaId);
  const sources = useSources(props.api, props.marinaId);
  const d = props.device;
  const form = useForm<DeviceValues>({
    initialValues: {
      code: d?.code ?? "",
      external_id: d?.external_id ?? "",
      kind: d?.kind ?? "ultrasonic",
      ...placeValuesOf(d),
      ...pointValuesOf(d),
      link: linkOf(d),
      model: d?.model ?? "",
      firmware: d?.firmware ?? "",
      active: d?.active ?? true,
    },
    validate: {
      code: (v) => (v.trim() === "" ? t("sensors.required") : null),
      external_id: (v) => (d === undefined && v.trim() === "" ? t("sensors.required") : null),
      resource_id: (v) => (v === "" ? t("sensors.required") : null),
      to_m: (_, all) => {
        const e = segmentError(all);
        return e === null ? null : t(`sensors.form.segment.${e}`);
      },
      y_m: (_, all) => {
        const e = pointError(all);
        return e === null ? null : t(`sensors.form.point.${e}`);
      },
    },
  });
  const places = useSensorPlaces(props.api, props.marinaId, props.opened && form.values.resource_type !== "berth");
  const ofType = (places.data ?? []).filter((p) => p.type === form.values.resource_type);
  const place = ofType.find((p) => p.id === form.values.resource_id);
  const placeOptions = ofType.map((p) => ({ value: p.id, label: p.mapName ? `${p.code} · ${p.mapName}` : p.code }));
  if (form.values.resource_id !== "" && place === undefined && d?.resource_type === form.values.resource_type && d.resource_id === form.values.resource_id)
    placeOptions.unshift({ value: d.resource_id, label: d.resource_code ?? d.resource_id });
  const links = [
    { value: "", label: t("sensors.form.direct") },
    ...(gateways.data?.items ?? []).map((g) => ({ value: `g:${g.id}`, label: t("sensors.form.viaGateway", { code: g.code }) })),
    ...(sources.data?.items ?? []).map((s) => ({ value: `s:${s.id}`, label: t("sensors.form.viaSource", { code: s.code }) })),
  ];
  const close = () => {
    form.reset();
    props.onClose();
  };
  const fields = ["code", "external_id", "kind", "resource_id", "resource_type", "from_cm", "to_cm", "pedestal_socket", "model", "firmware", "gateway_id", "source_id", "binding", "x_cm", "y_cm"];
  return (
    <Modal opened={props.opened} onClose={close} title={d ? t("sensors.form.editDevice", { code: d.code }) : t("sensors.form.newDevice")} closeButtonProps={{ "aria-label": t("common.close") }}>
      <form
        noValidate
        style={CONTRAST}
        onSubmit={form.onSubmit((v) => {
          const common = { code: v.code.trim(), kind: v.kind, model: v.model.trim(), firmware: v.firmware.trim() };
          const request =
            d === undefined
              ? ({ kind: "create", body: { ...common, external_id: v.external_id.trim(), ...placementOf(v), ...pointChange(v, undefined), ...bindingOf(v.link) } } as const)
              : ({
                  kind: "update",
                  device: d,
                  body: {
                    ...common,
                    active: v.active,
                    ...placementChange(v, d),
                    ...pointChange(v, d),
                    ...(v.link !== linkOf(d) ? { binding: bindingOf(v.link) } : {}),
                  },
                } as const);
          save.mutate(request, {
            onSuccess: (r) => {
              form.reset();
              props.onClose();
              if (r.key !== undefined) props.onKey(r.device.code, r.key);
              else notifications.show({ color: "teal", message: t("sensors.form.saved", { code: r.device.code }) });
            },
            onError: (err) => handleProblem(t, err, { fields, setFieldErrors: (e) => form.setErrors({ ...e, ...(e.resource_type ? { resource_id: e.resource_type } : {}), ...(e.from_cm || e.to_cm ? { to_m: e.from_cm ?? e.to_cm } : {}), ...(e.pedestal_socket ? { socket: e.pedestal_socket } : {}), ...(e.x_cm ? { x_m: e.x_cm } : {}), ...(e.y_cm ? { y_m: e.y_cm } : {}), ...(e.gateway_id || e.source_id || e.binding ? { link: e.gateway_id ?? e.source_id ?? e.binding } : {}) }) }),
          });
        })}
      >
        <Stack gap="sm">
          <Group grow align="flex-start">
            <TextInput label={t("sensors.devices.code")} required data-autofocus {...form.getInputProps("code")} />
            <Select label={t("sensors.devices.kind")} allowDeselect={false} data={SENSOR_KINDS.map((k) => ({ value: k, label: t(`sensors.kinds.${k}`) }))} {...form.getInputProps("kind")} />
          </Group>
          {d === undefined ? (
            <TextInput label={t("sensors.form.externalId")} description={t("sensors.form.externalIdHint")} required {...form.getInputProps("external_id")} />
          ) : (
            <Text size="sm">
              {t("sensors.form.externalId")}: <code>{d.external_id}</code>
            </Text>
          )}
          <Stack gap={4} role="group" aria-label={t("sensors.form.placedOn")}>
            <Text size="sm" fw={500} id="sensor-place-type">
              {t("sensors.form.placedOn")}
            </Text>
            <SegmentedControl
              aria-labelledby="sensor-place-type"
              fullWidth
              orientation={narrow ? "vertical" : "horizontal"}
              data={PLACE_TYPES.map((p) => ({ value: p, label: t(`sensors.form.placeTypes.${p}`) }))}
              value={form.values.resource_type}
              onChange={(p) => {
                form.setValues({ resource_type: p as PlaceValues["resource_type"], resource_id: p === d?.resource_type ? d.resource_id : "", socket: "", from_m: "", to_m: "", x_m: "", y_m: "" });
                form.clearFieldError("resource_id");
              }}
            />
          </Stack>
          {form.values.resource_type === "berth" ? (
            <BerthPicker
              api={props.api}
              marinaId={props.marinaId}
              value={form.values.resource_id}
              valueName={d?.resource_type === "berth" ? d.resource_code : undefined}
              onChange={(id) => form.setValues({ resource_id: id, ...(id !== d?.resource_id ? { x_m: "", y_m: "" } : {}) })}
              error={form.errors.resource_id}
            />
          ) : (
            <Select
              label={t(`sensors.form.placeTypes.${form.values.resource_type}`)}
              withAsterisk
              searchable
              data={placeOptions}
              nothingFoundMessage={places.isPending ? t("sensors.form.loadingPlaces") : t(`sensors.form.noPlace.${form.values.resource_type}`)}
              comboboxProps={{ withinPortal: true }}
              {...form.getInputProps("resource_id")}
              value={form.values.resource_id || null}
              onChange={(id) => form.setValues({ resource_id: id ?? "", socket: "", ...(id !== d?.resource_id ? { x_m: "", y_m: "" } : {}) })}
            />
          )}
          {form.values.resource_type === "dynamic_area" && (
            <Stack gap={4}>
              <Group grow align="flex-start">
                <NumberInput label={t("sensors.form.fromM")} min={0} decimalScale={2} decimalSeparator={sep} withAsterisk {...form.getInputProps("from_m")} />
                <NumberInput label={t("sensors.form.toM")} min={0} decimalScale={2} decimalSeparator={sep} withAsterisk {...form.getInputProps("to_m")} />
              </Group>
              <Text size="xs" c="gray.7">
                {t("sensors.form.stretchHint")}
                {place ? ` ${t("sensors.form.areaLength", { metres: new Intl.NumberFormat(i18n.language, { maximumFractionDigits: 2 }).format(place.lengthCm / 100) })}` : ""}
              </Text>
            </Stack>
          )}
          {form.values.resource_type === "pedestal" && (
            <Select
              label={t("sensors.form.socket")}
              allowDeselect={false}
              data={[{ value: "", label: t("sensors.form.wholePedestal") }, ...(place?.sockets ?? (d?.pedestal_socket ? [d.pedestal_socket] : [])).map((c) => ({ value: c, label: c }))]}
              comboboxProps={{ withinPortal: true }}
              {...form.getInputProps("socket")}
            />
          )}
          <Stack gap={4} role="group" aria-labelledby="sensor-point">
            <Text size="sm" fw={500} id="sensor-point">
              {t("sensors.form.point.title")}
            </Text>
            <Group grow align="flex-start">
              <NumberInput label={t("sensors.form.point.x")} min={0} decimalScale={2} decimalSeparator={sep} {...form.getInputProps("x_m")} />
              <NumberInput label={t("sensors.form.point.y")} min={0} decimalScale={2} decimalSeparator={sep} {...form.getInputProps("y_m")} />
            </Group>
            <Text size="xs" c="gray.7">
              {t("sensors.form.point.hint")}
            </Text>
          </Stack>
          <Select label={t("sensors.form.link")} allowDeselect={false} data={links} {...form.getInputProps("link")} comboboxProps={{ withinPortal: true }} />
          <Group grow align="flex-start">
            <TextInput label={t("sensors.form.model")} {...form.getInputProps("model")} />
            <TextInput label={t("sensors.form.firmware")} {...form.getInputProps("firmware")} />
          </Group>
          {d !== undefined && <Checkbox label={t("sensors.form.active")} {...form.getInputProps("active", { type: "checkbox" })} />}
          <Group justify="flex-end">
            <Button variant="default" onClick={close}>
              {t("common.cancel")}
            </Button>
            <Button type="submit" loading={save.isPending}>
              {d ? t("sensors.form.save") : t("sensors.form.create")}
            </Button>
          </Group>
        </Stack>
      </form>
    </Modal>
  );
}

export function GatewayForm(props: { api: Api; marinaId: string; gateway: SensorGateway; onClose: () => void }) {
  const { t } = useTranslation();
  const save = useUpdateGateway(props.api, props.marinaId);
  const g = props.gateway;
  const form = useForm({
    initialValues: { name: g.name, kind: g.kind as string, active: g.active },
    validate: { name: (v) => (v.trim() === "" ? t("sensors.required") : null) },
  });
  return (
    <Modal opened onClose={props.onClose} title={t("sensors.form.editGateway", { code: g.code })} closeButtonProps={{ "aria-label": t("common.close") }}>
      <form
        noValidate
        style={CONTRAST}
        onSubmit={form.onSubmit((v) =>
          save.mutate(
            { gateway: g, body: { name: v.name.trim(), kind: v.kind, active: v.active } },
            {
              onSuccess: () => {
                notifications.show({ color: "teal", message: t("sensors.form.saved", { code: g.code }) });
                props.onClose();
              },
              onError: (err) => handleProblem(t, err, { fields: ["name", "kind", "active"], setFieldErrors: form.setErrors }),
            },
          ),
        )}
      >
        <Stack gap="sm">
          <TextInput label={t("sensors.gateways.name")} required data-autofocus {...form.getInputProps("name")} />
          <Select label={t("sensors.devices.kind")} allowDeselect={false} data={GATEWAY_KINDS.map((k) => ({ value: k, label: t(`sensors.gatewayKinds.${k}`) }))} {...form.getInputProps("kind")} />
          <Checkbox label={t("sensors.form.active")} {...form.getInputProps("active", { type: "checkbox" })} />
          <Group justify="flex-end">
            <Button variant="default" onClick={props.onClose}>
              {t("common.cancel")}
            </Button>
            <Button type="submit" loading={save.isPending}>
              {t("sensors.form.save")}
            </Button>
          </Group>
        </Stack>
      </form>
    </Modal>
  );
}

export type SensorSourceDriver = Schemas["SensorSourceDriver"];

/** The configuration a source sends: the driver's keys that were given a value. */
export function configOf(values: Readonly<Record<string, string>>, driver: SensorSourceDriver | undefined): Record<string, string> {
  const out: Record<string, string> = {};
  for (const k of [...(driver?.public_keys ?? []), ...(driver?.secret_keys ?? [])]) {
    const v = values[k]?.trim() ?? "";
    if (v !== "") out[k] = v;
  }
  return out;
}

/** A new source (`source` undefined) or a change of one, with the fields its driver declares. */
export function SourceForm(props: { api: Api; marinaId: string; source?: SensorSource; drivers: readonly SensorSourceDriver[]; onClose: () => void }) {
  const { t } = useTranslation();
  const action = useActionKey();
  const save = useSaveSource(props.api, props.marinaId, action);
  const s = props.source;
  const form = useForm({
    initialValues: {
      code: s?.code ?? props.drivers[0]?.code ?? "",
      name: s?.name ?? "",
      poll_seconds: s?.poll_seconds ?? 60,
      enabled: s?.enabled ?? true,
      // A change keeps the stored configuration unless the user asks to replace it.
      replace: s === undefined,
      config: { ...(s?.config_public ?? {}) } as Record<string, string>,
    },
    validate: {
      code: (v) => (v.trim() === "" ? t("sensors.required") : null),
      name: (v) => (v.trim() === "" ? t("sensors.required") : null),
      poll_seconds: (v) => (Number(v) < 15 || Number(v) > 3600 ? t("sensors.form.pollRange") : null),
    },
  });
  const driver = props.drivers.find((d) => d.code === form.values.code);
  const keys = [...(driver?.public_keys ?? []).map((k) => ({ k, secret: false })), ...(driver?.secret_keys ?? []).map((k) => ({ k, secret: true }))];
  const fields = ["code", "name", "poll_seconds", "enabled", "config", ...keys.map((x) => `config.${x.k}`)];
  return (
    <Modal opened onClose={props.onClose} size="lg" title={s ? t("sensors.form.editSource", { code: s.code }) : t("sensors.form.newSource")} closeButtonProps={{ "aria-label": t("common.close") }}>
      <form
        noValidate
        style={CONTRAST}
        onSubmit={form.onSubmit((v) => {
          const config = v.replace ? configOf(v.config, driver) : undefined;
          const common = { name: v.name.trim(), poll_seconds: Number(v.poll_seconds), enabled: v.enabled, ...(config ? { config } : {}) };
          save.mutate(s === undefined ? { kind: "create", body: { ...common, code: v.code.trim() } } : { kind: "update", source: s, body: common }, {
            onSuccess: (r) => {
              notifications.show({ color: "teal", message: t("sensors.form.saved", { code: r.name }) });
              props.onClose();
            },
            onError: (err) => handleProblem(t, err, { fields, setFieldErrors: form.setErrors }),
          });
        })}
      >
        <Stack gap="sm">
          <Group grow align="flex-start">
            {s === undefined ? (
              <Select
                label={t("sensors.form.driver")}
                withAsterisk
                allowDeselect={false}
                data={props.drivers.map((d) => d.code)}
                nothingFoundMessage={t("sensors.form.noDriver")}
                {...form.getInputProps("code")}
              />
            ) : (
              <TextInput label={t("sensors.form.driver")} disabled value={s.code} readOnly />
            )}
            <TextInput label={t("sensors.gateways.name")} required data-autofocus {...form.getInputProps("name")} />
          </Group>
          <Group grow align="flex-start">
            <NumberInput label={t("sensors.form.poll")} min={15} max={3600} allowDecimal={false} {...form.getInputProps("poll_seconds")} />
            <Checkbox mt={28} label={t("sensors.form.enabled")} {...form.getInputProps("enabled", { type: "checkbox" })} />
          </Group>
          {s !== undefined && (
            <Stack gap={2}>
              <Text size="sm">{s.config_set ? t("sensors.form.configStored") : t("sensors.form.configNone")}</Text>
              <Checkbox label={t("sensors.form.replace")} {...form.getInputProps("replace", { type: "checkbox" })} />
            </Stack>
          )}
          {form.values.replace && keys.length > 0 && (
            <Stack gap={6} role="group" aria-label={t("sensors.form.config")}>
              <Text size="sm" fw={500}>
                {t("sensors.form.config")}
              </Text>
              <Text size="xs" c="gray.7">
                {t("sensors.form.configHint")}
              </Text>
              {keys.map(({ k, secret }) =>
                secret ? (
                  <PasswordInput key={k} label={k} description={t("sensors.form.secret")} autoComplete="new-password" {...form.getInputProps(`config.${k}`)} value={form.values.config[k] ?? ""} />
                ) : (
                  <TextInput key={k} label={k} {...form.getInputProps(`config.${k}`)} value={form.values.config[k] ?? ""} />
                ),
              )}
            </Stack>
          )}
          <Group justify="flex-end">
            <Button variant="default" onClick={props.onClose}>
              {t("common.cancel")}
            </Button>
            <Button type="submit" loading={save.isPending}>
              {s ? t("sensors.form.save") : t("sensors.form.create")}
            </Button>
          </Group>
        </Stack>
      </form>
    </Modal>
  );
}
