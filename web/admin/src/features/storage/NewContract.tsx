// A new storage contract on the area shown: the customer and their boat, the term and the period,
// what the boat stands on, the planned haul-out and launch, and where it goes: a corner given in
// metres, or else the first free place the server finds; the services it adds, who pays, the
// contract's notes, and the reason for taking a boat that does not fit. Instead of the area the boat
// may go on a trailer spot, and it may stand on one of the marina's cradles for the whole stay; the
// contract's terms may differ from the marina's defaults. The server checks the fit and prices it.
import { Accordion, ActionIcon, Button, Checkbox, Group, Modal, NumberInput, SegmentedControl, Select, SimpleGrid, Stack, Text, TextInput, Textarea } from "@mantine/core";
import { IconPlus, IconTrash } from "@tabler/icons-react";
import { useForm } from "@mantine/form";
import { useMediaQuery } from "@mantine/hooks";
import { notifications } from "@mantine/notifications";
import type { Api, Schemas } from "@vorlo/shared/api/client";
import { useActionKey } from "@vorlo/shared/api/idempotency";
import { CustomerPicker } from "@vorlo/shared/ui/CustomerPicker";
import { handleProblem } from "@vorlo/shared/ui/problems";
import type { CSSProperties } from "react";
import { useTranslation } from "react-i18next";
import { useCreateStorageContract, useCustomerVessels, useLandPlaces, useServiceItems, type StorageArea, type StorageContract } from "./api";
import { NO_POLICY, POLICY_FIELDS, policyErrors, policyOf, type PolicyValues } from "./policy";
import { ROTATIONS } from "./PlacePanel";

const TERMS = ["annual", "seasonal", "monthly", "period"] as const;
const SUPPORTS = ["cradle", "trailer", "rack", "none"] as const;
const OWNERS = ["own", "marina"] as const;
/** Mantine's error red falls short of AA contrast on white; the form's errors use a darker shade. */
const CONTRAST = { "--mantine-color-error": "var(--mantine-color-red-9)" } as CSSProperties;

interface Values extends PolicyValues {
  /** Where the boat goes: the area shown, or a trailer spot. */
  target: "area" | "trailer_spot";
  trailer_spot_id: string;
  /** One of the marina's cradles the boat stands on, or none. */
  cradle_resource_id: string;
  customer_id: string;
  vessel_id: string;
  term: string;
  starts_on: string;
  ends_on: string;
  support: string;
  support_owner: string;
  haul_out_on: string;
  launch_on: string;
  notes_handling: string;
  billing_customer_id: string;
  notes: string;
  /** Each service and its quantity in the item's unit, as typed. */
  services: { item_id: string; qty: number | string }[];
  fit_reason: string;
  x: number | string;
  y: number | string;
  rotation_dd: string;
  activate: boolean;
}

/**
 * The request a filled form sends: empty days and notes left out, a placement only with both
 * coordinates and only on the area, the services that name an item (a quantity left empty is one),
 * the payer only when someone other than the customer pays, the fit override only with its reason,
 * the cradle when one is chosen, the terms only where they differ from the marina's.
 */
export function contractBody(v: Values, areaId: string): Schemas["StorageContractCreate"] {
  const day = (s: string) => (s === "" ? undefined : s);
  const onArea = v.target === "area";
  const placed = onArea && v.x !== "" && v.y !== "";
  const services = v.services
    .filter((x) => x.item_id !== "")
    .map((x) => ({ item_id: x.item_id, qty_milli: x.qty === "" ? 1000 : Math.round(Number(x.qty) * 1000) }));
  const policy = policyOf(v);
  return {
    ...(onArea ? { area_id: areaId } : { trailer_spot_id: v.trailer_spot_id }),
    ...(v.cradle_resource_id !== "" ? { cradle_resource_id: v.cradle_resource_id } : {}),
    ...(policy !== undefined ? { policy } : {}),
    customer_id: v.customer_id,
    vessel_id: v.vessel_id,
    term: v.term,
    starts_on: v.starts_on,
    ends_on: day(v.ends_on),
    support: v.support,
    support_owner: v.support_owner,
    haul_out_on: day(v.haul_out_on),
    launch_on: day(v.launch_on),
    notes_handling: v.notes_handling.trim() === "" ? undefined : v.notes_handling.trim(),
    billing_customer_id: v.billing_customer_id === "" || v.billing_customer_id === v.customer_id ? undefined : v.billing_customer_id,
    notes: v.notes.trim() === "" ? undefined : v.notes.trim(),
    services: services.length > 0 ? services : undefined,
    fit_override: v.fit_reason.trim() === "" ? undefined : { reason: v.fit_reason.trim() },
    placement: placed ? { x_cm: Math.round(Number(v.x) * 100), y_cm: Math.round(Number(v.y) * 100), rotation_dd: Number(v.rotation_dd) } : undefined,
    activate: v.activate,
  };
}

export function NewContract(props: { api: Api; marinaId: string; area: StorageArea; today: string; opened: boolean; onClose: () => void; onCreated: (c: StorageContract) => void }) {
  const { t, i18n } = useTranslation();
  const lang = i18n.language.startsWith("en") ? "en" : "it";
  const sep = lang === "it" ? "," : ".";
  // Two long choices side by side do not fit a phone's dialog.
  const narrow = useMediaQuery("(max-width: 30em)") ?? false;
  const action = useActionKey();
  const create = useCreateStorageContract(props.api, props.marinaId, action);
  const form = useForm<Values>({
    initialValues: {
      ...NO_POLICY,
      target: "area",
      trailer_spot_id: "",
      cradle_resource_id: "",
      customer_id: "",
      vessel_id: "",
      term: "annual",
      starts_on: props.today,
      ends_on: "",
      support: "cradle",
      support_owner: "own",
      haul_out_on: "",
      launch_on: "",
      notes_handling: "",
      billing_customer_id: "",
      notes: "",
      services: [],
      fit_reason: "",
      x: "",
      y: "",
      rotation_dd: "0",
      activate: true,
    },
    validate: {
      customer_id: (v) => (v === "" ? t("storage.newContract.customerNeeded") : null),
      vessel_id: (v) => (v === "" ? t("storage.newContract.vesselNeeded") : null),
      starts_on: (v) => (v === "" ? t("storage.newContract.startNeeded") : null),
      ends_on: (v, all) => (all.term === "period" && v === "" ? t("storage.newContract.endNeeded") : v !== "" && v <= all.starts_on ? t("storage.newContract.endBefore") : null),
      launch_on: (v, all) => (v !== "" && all.haul_out_on !== "" && v < all.haul_out_on ? t("storage.contract.launchBefore") : null),
      notes_handling: (v) => (v.trim().length > 500 ? t("storage.contract.notesLong") : null),
      services: { qty: (v) => (v !== "" && !(Number(v) > 0) ? t("storage.newContract.qtyPositive") : null) },
      y: (v, all) => (all.target === "area" && (v === "") !== (all.x === "") ? t("storage.newContract.bothCoordinates") : null),
      trailer_spot_id: (v, all) => (all.target === "trailer_spot" && v === "" ? t("storage.newContract.spotNeeded") : null),
      cancel_notice_days: (_, all) => (policyErrors(all).cancel_notice_days ? t("storage.newContract.policy.daysWhole") : null),
      renewal_notice_days: (_, all) => (policyErrors(all).renewal_notice_days ? t("storage.newContract.policy.daysWhole") : null),
      cancel_penalty_pct: (_, all) => (policyErrors(all).cancel_penalty_pct ? t("storage.newContract.policy.percentRange") : null),
    },
  });
  const vessels = useCustomerVessels(props.api, props.marinaId, form.values.customer_id || undefined);
  const items = useServiceItems(props.api, props.marinaId);
  const land = useLandPlaces(props.api, props.marinaId, props.opened);
  const placeOptions = (kind: "cradle" | "trailer_spot") =>
    (land.data ?? []).filter((l) => l.kind === kind).map((l) => ({ value: l.id, label: l.mapName ? `${l.code} · ${l.mapName}` : l.code }));
  const spots = placeOptions("trailer_spot");
  const cradles = placeOptions("cradle");
  const choices = (k: string) => [
    { value: "", label: t("storage.newContract.policy.default") },
    { value: "yes", label: t(`storage.newContract.policy.${k}.yes`) },
    { value: "no", label: t(`storage.newContract.policy.${k}.no`) },
  ];
  const itemOptions = (items.data?.items ?? []).map((i) => ({ value: i.id, label: `${i.code} · ${i.name[lang] ?? i.name.it ?? i.code}` }));
  const fields = [
    "customer_id", "vessel_id", "term", "starts_on", "ends_on", "support", "support_owner", "haul_out_on", "launch_on", "notes_handling", "area_id",
    "billing_customer_id", "notes", "fit_override.reason", "trailer_spot_id", "cradle_resource_id", ...Object.keys(POLICY_FIELDS), ...form.values.services.flatMap((_, i) => [`services[${i}].item_id`, `services[${i}].qty_milli`]),
  ];
  const close = () => {
    form.reset();
    props.onClose();
  };
  return (
    <Modal opened={props.opened} onClose={close} size="lg" title={t("storage.newContract.title")} closeButtonProps={{ "aria-label": t("common.close") }}>
      <form
        noValidate
        style={CONTRAST}
        onSubmit={form.onSubmit((v) =>
          create.mutate(contractBody(v, props.area.id), {
            onSuccess: (c) => {
              notifications.show({ color: "teal", message: t("storage.newContract.created", { code: c.contract.code }) });
              form.reset();
              props.onCreated(c);
            },
            onError: (err) =>
              handleProblem(t, err, {
                fields: [...fields, "placement", "placement.rotation_dd"],
                setFieldErrors: (e) =>
                  form.setErrors({
                    ...e,
                    ...(e.placement || e["placement.rotation_dd"] ? { x: e.placement ?? e["placement.rotation_dd"] } : {}),
                    ...(e["fit_override.reason"] ? { fit_reason: e["fit_override.reason"] } : {}),
                    // A refused target lands on the choice the user made: the area or the spot.
                    ...(e.area_id && form.values.target === "trailer_spot" ? { trailer_spot_id: e.area_id } : {}),
                    ...Object.fromEntries(Object.entries(POLICY_FIELDS).flatMap(([from, to]) => (e[from] ? [[to, e[from]]] : []))),
                    ...Object.fromEntries(
                      Object.entries(e).flatMap(([k, m]) => {
                        const at = /^services\[(\d+)\]\.(item_id|qty_milli)$/.exec(k);
                        return at ? [[`services.${at[1]}.${at[2] === "item_id" ? "item_id" : "qty"}`, m]] : [];
                      }),
                    ),
                  }),
              }),
          }),
        )}
      >
        <Stack gap="sm">
          <Text size="sm">{t("storage.newContract.intro", { area: props.area.name ? `${props.area.code} · ${props.area.name}` : props.area.code })}</Text>
          <Group grow align="flex-start" wrap="wrap">
            <CustomerPicker
              api={props.api}
              marinaId={props.marinaId}
              label={t("storage.newContract.customer")}
              value={form.values.customer_id || undefined}
              onChange={(id) => {
                form.setFieldValue("customer_id", id ?? "");
                form.setFieldValue("vessel_id", "");
              }}
              required
              error={form.errors.customer_id}
              miw={200}
            />
            <Select
              label={t("storage.newContract.vessel")}
              withAsterisk
              miw={200}
              data={(vessels.data?.items ?? []).map((v) => ({ value: v.id, label: v.name }))}
              disabled={form.values.customer_id === ""}
              nothingFoundMessage={t("storage.newContract.noVessel")}
              comboboxProps={{ withinPortal: true }}
              {...form.getInputProps("vessel_id")}
              value={form.values.vessel_id || null}
              onChange={(v) => form.setFieldValue("vessel_id", v ?? "")}
            />
          </Group>
          <Group grow align="flex-start" wrap="wrap">
            <Select label={t("storage.newContract.term")} allowDeselect={false} miw={140} data={TERMS.map((s) => ({ value: s, label: t(`storage.newContract.terms.${s}`) }))} {...form.getInputProps("term")} />
            <TextInput type="date" label={t("storage.newContract.starts")} required miw={140} {...form.getInputProps("starts_on")} />
            <TextInput type="date" label={t("storage.newContract.ends")} required={form.values.term === "period"} miw={140} {...form.getInputProps("ends_on")} />
          </Group>
          <Stack gap={4} role="group" aria-labelledby="storage-target">
            <Text size="sm" fw={500} id="storage-target">
              {t("storage.newContract.target")}
            </Text>
            <SegmentedControl
              aria-labelledby="storage-target"
              fullWidth
              orientation={narrow ? "vertical" : "horizontal"}
              data={[
                { value: "area", label: t("storage.newContract.targets.area", { area: props.area.code }) },
                { value: "trailer_spot", label: t("storage.newContract.targets.trailer_spot") },
              ]}
              value={form.values.target}
              onChange={(v) => {
                form.setFieldValue("target", v as Values["target"]);
                form.clearFieldError("trailer_spot_id");
              }}
            />
            {form.values.target === "trailer_spot" && (
              <Select
                label={t("storage.newContract.trailerSpot")}
                withAsterisk
                searchable
                data={spots}
                nothingFoundMessage={land.isPending ? t("storage.newContract.loadingPlaces") : t("storage.newContract.noSpot")}
                comboboxProps={{ withinPortal: true }}
                {...form.getInputProps("trailer_spot_id")}
                value={form.values.trailer_spot_id || null}
                onChange={(v) => form.setFieldValue("trailer_spot_id", v ?? "")}
              />
            )}
          </Stack>
          <Group grow align="flex-start" wrap="wrap">
            <Select label={t("storage.contract.support")} allowDeselect={false} miw={140} data={SUPPORTS.map((s) => ({ value: s, label: t(`storage.contract.supports.${s}`) }))} {...form.getInputProps("support")} />
            <Select label={t("storage.contract.owner")} allowDeselect={false} miw={140} data={OWNERS.map((s) => ({ value: s, label: t(`storage.contract.owners.${s}`) }))} {...form.getInputProps("support_owner")} />
          </Group>
          <Select
            label={t("storage.newContract.cradle")}
            description={cradles.length === 0 && !land.isPending ? t("storage.newContract.noCradle") : t("storage.newContract.cradleHint")}
            placeholder={t("storage.newContract.noCradleChosen")}
            searchable
            clearable
            data={cradles}
            disabled={cradles.length === 0}
            comboboxProps={{ withinPortal: true }}
            {...form.getInputProps("cradle_resource_id")}
            value={form.values.cradle_resource_id || null}
            onChange={(v) => form.setFieldValue("cradle_resource_id", v ?? "")}
          />
          <Group grow align="flex-start" wrap="wrap">
            <TextInput type="date" label={t("storage.contract.haulOut")} miw={140} {...form.getInputProps("haul_out_on")} />
            <TextInput type="date" label={t("storage.contract.launch")} miw={140} {...form.getInputProps("launch_on")} />
          </Group>
          <Textarea label={t("storage.contract.notes")} autosize minRows={2} {...form.getInputProps("notes_handling")} />
          <Stack gap={4} role="group" aria-label={t("storage.newContract.services")}>
            <Group justify="space-between">
              <Text size="sm" fw={500}>
                {t("storage.newContract.services")}
              </Text>
              <Button size="compact-xs" variant="light" leftSection={<IconPlus size={14} aria-hidden />} onClick={() => form.insertListItem("services", { item_id: "", qty: "" })}>
                {t("storage.newContract.addService")}
              </Button>
            </Group>
            {form.values.services.length === 0 && (
              <Text size="xs" c="gray.7">
                {t("storage.newContract.noServices")}
              </Text>
            )}
            {form.values.services.map((_, i) => (
              <Group key={i} align="flex-start" wrap="nowrap" gap="xs">
                <Select
                  label={t("storage.newContract.service", { n: i + 1 })}
                  searchable
                  style={{ flex: 1 }}
                  miw={0}
                  data={itemOptions}
                  nothingFoundMessage={t("storage.newContract.noItem")}
                  comboboxProps={{ withinPortal: true }}
                  {...form.getInputProps(`services.${i}.item_id`)}
                  value={form.values.services[i]?.item_id || null}
                  onChange={(v) => form.setFieldValue(`services.${i}.item_id`, v ?? "")}
                />
                <NumberInput label={t("storage.newContract.qty")} placeholder="1" min={0} decimalScale={3} decimalSeparator={sep} w={96} {...form.getInputProps(`services.${i}.qty`)} />
                <ActionIcon mt={26} size="lg" variant="subtle" color="red.9" aria-label={t("storage.newContract.removeService", { n: i + 1 })} onClick={() => form.removeListItem("services", i)}>
                  <IconTrash size={16} aria-hidden />
                </ActionIcon>
              </Group>
            ))}
          </Stack>
          <SimpleGrid cols={{ base: 1, sm: 2 }} spacing="sm">
            <CustomerPicker
              api={props.api}
              marinaId={props.marinaId}
              label={t("storage.newContract.billing")}
              description={t("storage.newContract.billingHint")}
              value={form.values.billing_customer_id || undefined}
              onChange={(id) => form.setFieldValue("billing_customer_id", id ?? "")}
              error={form.errors.billing_customer_id}
            />
            <TextInput label={t("storage.newContract.fitReason")} description={t("storage.newContract.fitReasonHint")} {...form.getInputProps("fit_reason")} />
          </SimpleGrid>
          <Textarea label={t("storage.newContract.notes")} autosize minRows={2} {...form.getInputProps("notes")} />
          {form.values.target === "area" && (
          <Stack gap={4}>
            <Text size="sm" fw={500}>
              {t("storage.newContract.where")}
            </Text>
            <Text size="xs" c="gray.7">
              {t("storage.newContract.whereHint")}
            </Text>
            <Group grow align="flex-start" wrap="wrap">
              <NumberInput label={t("storage.place.x")} min={0} decimalScale={2} decimalSeparator={sep} miw={110} {...form.getInputProps("x")} />
              <NumberInput label={t("storage.place.y")} min={0} decimalScale={2} decimalSeparator={sep} miw={110} {...form.getInputProps("y")} />
              <Select label={t("storage.place.rotation")} allowDeselect={false} miw={110} data={ROTATIONS.map((r) => ({ value: String(r), label: t(`storage.place.rotations.${r}`) }))} {...form.getInputProps("rotation_dd")} />
            </Group>
          </Stack>
          )}
          <Accordion variant="contained" chevronPosition="left">
            <Accordion.Item value="policy">
              <Accordion.Control>{t("storage.newContract.policy.title")}</Accordion.Control>
              <Accordion.Panel>
                <Stack gap="xs">
                  <Text size="xs" c="gray.7">
                    {t("storage.newContract.policy.hint")}
                  </Text>
                  <SimpleGrid cols={{ base: 1, sm: 2 }} spacing="xs">
                    <Select
                      label={t("storage.newContract.policy.release")}
                      allowDeselect={false}
                      data={[
                        { value: "", label: t("storage.newContract.policy.default") },
                        { value: "never", label: t("storage.newContract.policy.releases.never") },
                        { value: "with_consent", label: t("storage.newContract.policy.releases.with_consent") },
                      ]}
                      comboboxProps={{ withinPortal: true }}
                      {...form.getInputProps("release_policy")}
                    />
                    <Select label={t("storage.newContract.policy.reprice")} allowDeselect={false} data={choices("reprices")} comboboxProps={{ withinPortal: true }} {...form.getInputProps("reprice_on_move")} />
                    <Select label={t("storage.newContract.policy.segments")} allowDeselect={false} data={choices("segmentsAllowed")} comboboxProps={{ withinPortal: true }} {...form.getInputProps("allow_segments")} />
                    <Select label={t("storage.newContract.policy.sepa")} allowDeselect={false} data={choices("sepaPaid")} comboboxProps={{ withinPortal: true }} {...form.getInputProps("sepa")} />
                    <NumberInput label={t("storage.newContract.policy.cancelNotice")} min={0} allowDecimal={false} placeholder={t("storage.newContract.policy.defaultShort")} {...form.getInputProps("cancel_notice_days")} />
                    <NumberInput label={t("storage.newContract.policy.cancelPenalty")} min={0} max={100} decimalScale={2} decimalSeparator={sep} suffix=" %" placeholder={t("storage.newContract.policy.defaultShort")} {...form.getInputProps("cancel_penalty_pct")} />
                    <Select
                      label={t("storage.newContract.policy.refund")}
                      allowDeselect={false}
                      data={[
                        { value: "", label: t("storage.newContract.policy.default") },
                        { value: "pro_rata", label: t("storage.newContract.policy.refunds.pro_rata") },
                        { value: "none", label: t("storage.newContract.policy.refunds.none") },
                      ]}
                      comboboxProps={{ withinPortal: true }}
                      {...form.getInputProps("cancel_refund")}
                    />
                    <Select label={t("storage.newContract.policy.tacit")} allowDeselect={false} data={choices("tacitRenewal")} comboboxProps={{ withinPortal: true }} {...form.getInputProps("renewal_tacit")} />
                    <NumberInput label={t("storage.newContract.policy.renewalNotice")} min={0} allowDecimal={false} placeholder={t("storage.newContract.policy.defaultShort")} {...form.getInputProps("renewal_notice_days")} />
                  </SimpleGrid>
                </Stack>
              </Accordion.Panel>
            </Accordion.Item>
          </Accordion>
          <Checkbox label={t("storage.newContract.activate")} {...form.getInputProps("activate", { type: "checkbox" })} />
          <Group justify="flex-end">
            <Button variant="default" onClick={close}>
              {t("common.cancel")}
            </Button>
            <Button type="submit" loading={create.isPending}>
              {t("storage.newContract.create")}
            </Button>
          </Group>
        </Stack>
      </form>
    </Modal>
  );
}
