// One chart of a report, drawn with ECharts loaded only by the pages that chart: bars per group,
// or lines over time with the earlier period beside the current one.
import { useEffect, useRef } from "react";
import * as echarts from "echarts/core";
import { BarChart, LineChart } from "echarts/charts";
import { GridComponent, LegendComponent, TooltipComponent } from "echarts/components";
import { SVGRenderer } from "echarts/renderers";

echarts.use([BarChart, LineChart, GridComponent, LegendComponent, TooltipComponent, SVGRenderer]);

export interface ChartSeries {
  name: string;
  values: readonly (number | null)[];
  dashed?: boolean;
}

export interface ReportChartProps {
  kind: "bar" | "line";
  categories: readonly string[];
  series: readonly ChartSeries[];
  format: (v: number) => string;
  label: string;
  height?: number;
}

const COLOURS = ["#1864ab", "#868e96", "#2b8a3e", "#c92a2a"];

export default function ReportChart({ kind, categories, series, format, label, height = 280 }: ReportChartProps) {
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const el = box.current;
    if (el === null) return;
    const chart = echarts.init(el, undefined, { renderer: "svg" });
    const horizontal = kind === "bar" && categories.length > 12;
    const valueAxis = { type: "value" as const, axisLabel: { formatter: (v: number) => format(v), color: "#495057" } };
    const categoryAxis = {
      type: "category" as const,
      data: [...categories],
      axisLabel: { color: "#495057", hideOverlap: true },
      inverse: horizontal,
    };
    chart.setOption({
      animation: false,
      color: COLOURS,
      grid: { left: 8, right: 16, top: series.length > 1 ? 32 : 12, bottom: 8, containLabel: true },
      legend: series.length > 1 ? { top: 0, textStyle: { color: "#343a40" } } : undefined,
      tooltip: { trigger: "axis", valueFormatter: (v: unknown) => (typeof v === "number" ? format(v) : "—") },
      xAxis: horizontal ? valueAxis : categoryAxis,
      yAxis: horizontal ? categoryAxis : valueAxis,
      series: series.map((s) => ({
        name: s.name,
        type: kind,
        data: [...s.values],
        connectNulls: false,
        showSymbol: categories.length <= 31,
        lineStyle: s.dashed === true ? { type: "dashed" } : undefined,
        barMaxWidth: 28,
      })),
    });
    const resize = new ResizeObserver(() => chart.resize());
    resize.observe(el);
    return () => {
      resize.disconnect();
      chart.dispose();
    };
  }, [kind, categories, series, format]);
  const h = kind === "bar" && categories.length > 12 ? Math.max(height, categories.length * 22 + 40) : height;
  return <div ref={box} role="img" aria-label={label} style={{ width: "100%", height: h }} />;
}
