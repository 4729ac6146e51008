// The yard's staff: who works in which department, at what hourly cost, and each person's week
// (the hours of each weekday, which make the planner's capacity); a new employee added here.
import { ActionIcon, Button, Checkbox, Group, Modal, MultiSelect, SimpleGrid, Stack, Table, Text, TextInput, Title } from "@mantine/core";
import { IconTrash } from "@tabler/icons-react";
import { todayIn } from "@vorlo/shared/format/money";
import { notifications } from "@mantine/notifications";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import type { Api, Schemas } from "@vorlo/shared/api/client";
import { useActionKey } from "@vorlo/shared/api/idempotency";
import { parseMoney } from "@vorlo/shared/format/money";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { ErrorState, LoadingRows } from "@vorlo/shared/ui/states";
import { useAbsences, useCreateEmployee, useDeleteAbsence, useEmployees, usePutCalendar, useQualifications, useUpdateEmployee } from "./api";
import { FORM_CONTRAST, Scroll, useFormat, useI18nText } from "./common";

type Employee = Schemas["Employee"];
const WEEKDAYS = [1, 2, 3, 4, 5, 6, 7] as const;

/** A day's minutes as the hours the office reads and types ("7,5"). */
function hoursText(minutes: number, locale: string): string {
  return new Intl.NumberFormat(locale, { maximumFractionDigits: 2 }).format(minutes / 60);
}

export function StaffSection({ api, marinaId }: { api: Api; marinaId: string }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const staff = useEmployees(api, marinaId);
  const [editing, setEditing] = useState<Employee>();
  const [opened, setOpened] = useState<Employee>();
  const day = (e: Employee, wd: number) => e.calendar.find((d) => d.weekday === wd)?.minutes ?? 0;
  return (
    <Stack gap="sm">
      <Title order={2} size="h5">
        {t("yard.staff.title")}
      </Title>
      {staff.isPending ? (
        <LoadingRows rows={3} />
      ) : staff.isError ? (
        <ErrorState error={staff.error} onRetry={() => void staff.refetch()} />
      ) : (
        <Scroll label={t("yard.staff.title")} minWidth={760}>
          <Table aria-label={t("yard.staff.title")} verticalSpacing={4}>
            <Table.Thead>
              <Table.Tr>
                <Table.Th>{t("yard.catalogue.code")}</Table.Th>
                <Table.Th>{t("yard.planner.employee")}</Table.Th>
                <Table.Th>{t("yard.staff.department")}</Table.Th>
                <Table.Th ta="right">{t("yard.catalogue.hourlyCost")}</Table.Th>
                {WEEKDAYS.map((wd) => (
                  <Table.Th key={wd} ta="right">
                    {t(`yard.staff.weekdays.${wd}`)}
                  </Table.Th>
                ))}
                <Table.Th />
              </Table.Tr>
            </Table.Thead>
            <Table.Tbody>
              {staff.data.items.map((e) => (
                <Table.Tr key={e.id} c={e.active ? undefined : "gray.7"}>
                  <Table.Td>{e.code}</Table.Td>
                  <Table.Td>
                    {e.last_name} {e.first_name}
                  </Table.Td>
                  <Table.Td>{e.department}</Table.Td>
                  <Table.Td ta="right">{fmt.money(e.hourly_cost_cents)}</Table.Td>
                  {WEEKDAYS.map((wd) => (
                    <Table.Td key={wd} ta="right">
                      {day(e, wd) > 0 ? hoursText(day(e, wd), fmt.locale) : "—"}
                    </Table.Td>
                  ))}
                  <Table.Td>
                    <Group gap={2} wrap="nowrap">
                      <Button size="compact-xs" variant="subtle" onClick={() => setOpened(e)} aria-label={t("yard.staff.editOf", { name: `${e.first_name} ${e.last_name}` })}>
                        {t("yard.staff.edit")}
                      </Button>
                      <Button size="compact-xs" variant="subtle" onClick={() => setEditing(e)} aria-label={t("yard.staff.editWeekOf", { name: `${e.first_name} ${e.last_name}` })}>
                        {t("yard.staff.editWeek")}
                      </Button>
                    </Group>
                  </Table.Td>
                </Table.Tr>
              ))}
            </Table.Tbody>
          </Table>
        </Scroll>
      )}
      <NewEmployeeForm api={api} marinaId={marinaId} />
      {editing && <WeekDialog api={api} marinaId={marinaId} employee={editing} onClose={() => setEditing(undefined)} />}
      {opened && <EmployeeDialog api={api} marinaId={marinaId} employee={opened} onClose={() => setOpened(undefined)} />}
    </Stack>
  );
}

function NewEmployeeForm({ api, marinaId }: { api: Api; marinaId: string }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const [code, setCode] = useState("");
  const [first, setFirst] = useState("");
  const [last, setLast] = useState("");
  const [department, setDepartment] = useState("");
  const [cost, setCost] = useState("");
  const [errors, setErrors] = useState<Record<string, string>>({});
  const action = useActionKey();
  const create = useCreateEmployee(api, marinaId, action);
  return (
    <form
      style={FORM_CONTRAST}
      onSubmit={(e) => {
        e.preventDefault();
        const errs: Record<string, string> = {};
        if (code.trim() === "") errs.code = t("yard.common.required");
        if (first.trim() === "") errs.first_name = t("yard.common.required");
        if (last.trim() === "") errs.last_name = t("yard.common.required");
        const cents = cost.trim() === "" ? undefined : parseMoney(cost, fmt.locale);
        if (cost.trim() !== "" && (cents === undefined || cents < 0)) errs.hourly_cost_cents = t("yard.common.badMoney");
        setErrors(errs);
        if (Object.keys(errs).length > 0) return;
        create.mutate(
          { code: code.trim(), first_name: first.trim(), last_name: last.trim(), department: department.trim() || undefined, hourly_cost_cents: cents },
          {
            onSuccess: () => {
              notifications.show({ color: "green", message: t("yard.staff.added") });
              setCode("");
              setFirst("");
              setLast("");
              setDepartment("");
              setCost("");
            },
            onError: (err) => handleProblem(t, err, { fields: ["code", "first_name", "last_name", "department", "hourly_cost_cents"], setFieldErrors: setErrors }),
          },
        );
      }}
    >
      <Group align="flex-end" gap="sm" wrap="wrap">
        <TextInput label={t("yard.catalogue.code")} value={code} onChange={(e) => setCode(e.currentTarget.value)} error={errors.code} withAsterisk w={100} maxLength={16} />
        <TextInput label={t("yard.staff.firstName")} value={first} onChange={(e) => setFirst(e.currentTarget.value)} error={errors.first_name} withAsterisk w={160} maxLength={100} />
        <TextInput label={t("yard.staff.lastName")} value={last} onChange={(e) => setLast(e.currentTarget.value)} error={errors.last_name} withAsterisk w={160} maxLength={100} />
        <TextInput label={t("yard.staff.department")} value={department} onChange={(e) => setDepartment(e.currentTarget.value)} error={errors.department} w={160} maxLength={100} />
        <TextInput label={t("yard.catalogue.hourlyCost")} value={cost} onChange={(e) => setCost(e.currentTarget.value)} error={errors.hourly_cost_cents} w={120} inputMode="decimal" />
        <Button type="submit" variant="light" loading={create.isPending}>
          {t("yard.staff.add")}
        </Button>
      </Group>
    </form>
  );
}

function WeekDialog({ api, marinaId, employee, onClose }: { api: Api; marinaId: string; employee: Employee; onClose: () => void }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const put = usePutCalendar(api, marinaId);
  const [hours, setHours] = useState<Record<number, string>>(() =>
    Object.fromEntries(WEEKDAYS.map((wd) => [wd, hoursText(employee.calendar.find((d) => d.weekday === wd)?.minutes ?? 0, fmt.locale)])),
  );
  const [errors, setErrors] = useState<Record<number, string>>({});
  return (
    <Modal opened onClose={onClose} title={t("yard.staff.weekOf", { name: `${employee.first_name} ${employee.last_name}` })} centered>
      <form
        style={FORM_CONTRAST}
        onSubmit={(e) => {
          e.preventDefault();
          const days: Schemas["EmployeeCalendarDay"][] = [];
          const errs: Record<number, string> = {};
          for (const wd of WEEKDAYS) {
            const n = Number((hours[wd] ?? "").trim().replace(",", ".") || "0");
            // Whole minutes, up to a day of sixteen hours.
            if (!Number.isFinite(n) || n < 0 || n > 16) errs[wd] = t("yard.common.badHours");
            else days.push({ weekday: wd, minutes: Math.round(n * 60) });
          }
          setErrors(errs);
          if (Object.keys(errs).length > 0) return;
          put.mutate(
            { id: employee.id, version: employee.version, days },
            { onSuccess: onClose, onError: (err) => handleProblem(t, err) },
          );
        }}
      >
        <Stack gap="xs">
          <Text size="sm">{t("yard.staff.weekHint")}</Text>
          <Group gap="xs" wrap="wrap">
            {WEEKDAYS.map((wd) => (
              <TextInput
                key={wd}
                label={t(`yard.staff.weekdays.${wd}`)}
                value={hours[wd] ?? ""}
                onChange={(e) => {
                  const v = e.currentTarget.value;
                  setHours((h) => ({ ...h, [wd]: v }));
                }}
                error={errors[wd]}
                w={64}
                inputMode="decimal"
              />
            ))}
          </Group>
          <Group justify="flex-end">
            <Button variant="default" onClick={onClose}>
              {t("common.cancel")}
            </Button>
            <Button type="submit" loading={put.isPending}>
              {t("yard.common.save")}
            </Button>
          </Group>
        </Stack>
      </form>
    </Modal>
  );
}

const EMPLOYEE_FIELDS = ["code", "first_name", "last_name", "department", "hourly_cost_cents", "qualification_ids", "active"] as const;

/**
 * One person of the yard: the name, department and hourly cost, the trades they hold (which
 * tasks the planner may give them), whether they still work here, and their absences from today
 * on, each of which can be taken back.
 */
function EmployeeDialog({ api, marinaId, employee, onClose }: { api: Api; marinaId: string; employee: Employee; onClose: () => void }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const i18nText = useI18nText();
  const S = "yard.staff";
  const name = `${employee.first_name} ${employee.last_name}`;
  const quals = useQualifications(api, marinaId);
  const today = todayIn("Europe/Rome");
  const absences = useAbsences(api, marinaId, employee.id, today);
  const removeAbsence = useDeleteAbsence(api, marinaId);
  const update = useUpdateEmployee(api, marinaId);
  const [f, setF] = useState({
    code: employee.code,
    first: employee.first_name,
    last: employee.last_name,
    department: employee.department,
    cost: new Intl.NumberFormat(fmt.locale, { minimumFractionDigits: 2, useGrouping: false }).format(employee.hourly_cost_cents / 100),
    quals: employee.qualification_ids,
    active: employee.active,
  });
  const [errors, setErrors] = useState<Record<string, string>>({});
  const put = (p: Partial<typeof f>) => {
    setF({ ...f, ...p });
    setErrors({});
  };
  const submit = () => {
    const errs: Record<string, string> = {};
    if (f.code.trim() === "") errs.code = t("yard.common.required");
    if (f.first.trim() === "") errs.first_name = t("yard.common.required");
    if (f.last.trim() === "") errs.last_name = t("yard.common.required");
    const cents = parseMoney(f.cost, fmt.locale);
    if (cents === undefined || cents < 0) errs.hourly_cost_cents = t("yard.common.badMoney");
    setErrors(errs);
    if (Object.keys(errs).length > 0) return;
    update.mutate(
      {
        id: employee.id,
        version: employee.version,
        patch: { code: f.code.trim(), first_name: f.first.trim(), last_name: f.last.trim(), department: f.department.trim(), hourly_cost_cents: cents, qualification_ids: f.quals, active: f.active },
      },
      {
        onSuccess: (e) => {
          notifications.show({ color: "green", message: t(`${S}.saved`, { name: `${e.first_name} ${e.last_name}` }) });
          onClose();
        },
        onError: (err) => handleProblem(t, err, { fields: EMPLOYEE_FIELDS, setFieldErrors: setErrors, onReload: onClose }),
      },
    );
  };
  return (
    <Modal opened onClose={onClose} title={name} size="lg" closeButtonProps={{ "aria-label": t("common.close") }}>
      <Stack gap="md">
        <form
          style={FORM_CONTRAST}
          onSubmit={(e) => {
            e.preventDefault();
            submit();
          }}
        >
          <Stack gap="sm">
            <SimpleGrid cols={{ base: 1, sm: 2 }}>
              <TextInput label={t("yard.catalogue.code")} value={f.code} onChange={(e) => put({ code: e.currentTarget.value })} error={errors.code} withAsterisk maxLength={16} data-autofocus />
              <TextInput label={t(`${S}.department`)} value={f.department} onChange={(e) => put({ department: e.currentTarget.value })} error={errors.department} maxLength={100} />
              <TextInput label={t(`${S}.firstName`)} value={f.first} onChange={(e) => put({ first: e.currentTarget.value })} error={errors.first_name} withAsterisk maxLength={100} />
              <TextInput label={t(`${S}.lastName`)} value={f.last} onChange={(e) => put({ last: e.currentTarget.value })} error={errors.last_name} withAsterisk maxLength={100} />
              <TextInput label={t("yard.catalogue.hourlyCost")} value={f.cost} onChange={(e) => put({ cost: e.currentTarget.value })} error={errors.hourly_cost_cents} inputMode="decimal" />
            </SimpleGrid>
            <MultiSelect
              label={t(`${S}.qualifications`)}
              description={t(`${S}.qualificationsHint`)}
              data={(quals.data?.items ?? []).map((q) => ({ value: q.id, label: i18nText(q.name) || q.code }))}
              value={f.quals}
              onChange={(v) => put({ quals: v })}
              error={errors.qualification_ids}
              searchable
            />
            <Checkbox label={t(`${S}.active`)} description={t(`${S}.activeHint`)} checked={f.active} onChange={(e) => put({ active: e.currentTarget.checked })} />
            <Group justify="flex-end">
              <Button variant="default" onClick={onClose}>
                {t("common.cancel")}
              </Button>
              <Button type="submit" loading={update.isPending}>
                {t("yard.common.save")}
              </Button>
            </Group>
          </Stack>
        </form>
        <Stack gap={6} component="section" aria-labelledby="employee-absences">
          <Title order={3} size="h6" id="employee-absences">
            {t(`${S}.absences`)}
          </Title>
          {absences.isPending ? (
            <LoadingRows rows={2} />
          ) : absences.isError ? (
            <ErrorState error={absences.error} onRetry={() => void absences.refetch()} />
          ) : absences.data.items.length === 0 ? (
            <Text size="sm" c="gray.7">
              {t(`${S}.noAbsences`)}
            </Text>
          ) : (
            <Table aria-labelledby="employee-absences" verticalSpacing={2}>
              <Table.Tbody>
                {absences.data.items.map((a) => {
                  const what = `${t(`yard.absence.kinds.${a.kind}`, { defaultValue: a.kind })} ${fmt.date(a.from_on)}–${fmt.date(a.to_on)}`;
                  return (
                    <Table.Tr key={a.id} data-testid="absence-row">
                      <Table.Td>{what}</Table.Td>
                      <Table.Td>{a.note}</Table.Td>
                      <Table.Td w={40}>
                        <ActionIcon
                          variant="subtle"
                          color="red"
                          aria-label={t(`${S}.removeAbsence`, { what })}
                          loading={removeAbsence.isPending && removeAbsence.variables?.absenceId === a.id}
                          onClick={() =>
                            removeAbsence.mutate(
                              { employeeId: employee.id, absenceId: a.id },
                              { onSuccess: () => notifications.show({ color: "green", message: t(`${S}.absenceRemoved`) }), onError: (err) => handleProblem(t, err) },
                            )
                          }
                        >
                          <IconTrash size={16} />
                        </ActionIcon>
                      </Table.Td>
                    </Table.Tr>
                  );
                })}
              </Table.Tbody>
            </Table>
          )}
        </Stack>
      </Stack>
    </Modal>
  );
}
